-- The demo's leaderboards: a level's score goes to the level's board at its end, and the board's top
-- rows are asked for, announced when they arrive and their first row shown on the result panel. Loaded
-- by cloud.lua; runs with gamelua as its environment.
local type, tostring, ipairs, floor, upper = _G.type, _G.tostring, _G.ipairs, _G.math.floor, _G.string.upper
local print, res = _G.print, _G.res

BOARD_ROWS = 3

-- pending: the score waiting for the PlayFab login; asked: the board whose rows are awaited; top: the
-- first row of the board last announced.
board = { pending = nil, asked = nil, top = nil }

-- A level's board is its file name: "levels/demo1" scores on "demo1".
local function boardOf(level)
    return tostring(level):match("([^/]+)$") or tostring(level)
end

-- From the level's end. The score waits for the login when there is none yet.
function submitLevelScore(level, score)
    if not cloudEnabled() then return end
    board.pending = { name = boardOf(level), score = floor(score) }
    board.asked, board.top = nil, nil
    if _G.PlayFab.getPlayerPlayFabId() == "" then
        print("Score " .. board.pending.score .. " waits for the PlayFab login")
    end
end

-- Each frame, from updateCloud.
function updateBoard()
    local p, playFab = board.pending, _G.PlayFab
    if not p or not playFab or playFab.getPlayerPlayFabId() == "" then return end
    board.pending = nil
    local outcome = playFab.setLeaderboardHighscore(p.name, p.score, false)
    if type(outcome) == "table" then
        print("Score " .. p.score .. " submitted to " .. p.name .. ", best before " .. tostring(outcome.oldScore))
    else
        print("Score " .. p.score .. " not submitted to " .. p.name)
    end
    board.asked = p.name
    playFab.getLeaderboardAsync(p.name, 0, BOARD_ROWS, "")
end

-- Called by the PlayFab client for every board that arrived (ok) or failed.
function notifyLeaderboardAvailable(name, ok)
    if name ~= board.asked then return end
    board.asked = nil
    local rows = ok and _G.PlayFab.getCachedLeaderboard(name, "")
    if type(rows) ~= "table" or #rows == 0 then
        print("Leaderboard " .. name .. (ok and " has no rows" or " is not available"))
        return
    end
    print("Leaderboard " .. name .. ": " .. #rows .. " rows")
    for i, row in ipairs(rows) do
        print("  " .. i .. ". " .. tostring(row.displayName) .. " " .. tostring(row.score or 0))
    end
    board.top = rows[1]
end

-- The first row on the result panel, centred in the width w at (x, y); the font has capitals only, and
-- a long name is cut to fit.
function drawBoardRow(x, y, w)
    local top = board.top
    if not top then return end
    res.useFont("FONT_BASIC")
    local name, score = upper(tostring(top.displayName)), tostring(top.score or 0)
    local line = "TOP: " .. name .. " " .. score
    while #name > 1 and res.getStringWidth(line) > w - 20 do
        name = name:sub(1, -2)
        line = "TOP: " .. name .. " " .. score
    end
    res.drawString("", line, floor(x + (w - res.getStringWidth(line)) / 2), floor(y))
end
