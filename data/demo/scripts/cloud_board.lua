-- The demo's leaderboards: a level's score goes to the level's board at its end, and the board's top
-- rows are asked for, announced when they arrive and their first row shown on the result panel. Loaded
-- by cloud.lua; runs with gamelua as its environment.
local type, tostring, ipairs, pairs, next = _G.type, _G.tostring, _G.ipairs, _G.pairs, _G.next
local floor, max, upper, sort, print, res = _G.math.floor, _G.math.max, _G.string.upper, _G.table.sort, _G.print,
    _G.res

BOARD_ROWS = 3

-- pending: the scores waiting for the PlayFab login, by board (a board met twice keeps the better);
-- last: the board of the level that ended last, whose rows are asked for; asked: the board whose rows
-- are awaited; top: the first row of the board last announced.
board = { pending = {}, last = nil, asked = nil, top = nil }

-- A level's board is its file name: "levels/demo1" scores on "demo1".
local function boardOf(level)
    return tostring(level):match("([^/]+)$") or tostring(level)
end

local function loggedIn()
    return _G.PlayFab ~= nil and _G.PlayFab.getPlayerPlayFabId() ~= ""
end

-- From the level's end. The score waits for the login when there is none yet.
function submitLevelScore(level, score)
    if not cloudEnabled() then return end
    local name = boardOf(level)
    score = floor(score)
    board.pending[name] = max(board.pending[name] or score, score)
    board.last, board.asked, board.top = name, nil, nil
    if not loggedIn() then print("Score " .. score .. " waits for the PlayFab login") end
end

local function submit(name, score)
    local outcome = _G.PlayFab.setLeaderboardHighscore(name, score, false)
    if type(outcome) == "table" then
        print("Score " .. score .. " submitted to " .. name .. ", best before " .. tostring(outcome.oldScore))
    else
        print("Score " .. score .. " not submitted to " .. name)
    end
end

-- A few times a second, from updateCloud.
function updateBoard()
    if next(board.pending) == nil or not loggedIn() then return end
    local pending, names = board.pending, {}
    board.pending = {}
    for name in pairs(pending) do names[#names + 1] = name end
    sort(names)
    for _, name in ipairs(names) do submit(name, pending[name]) end
    board.asked = board.last
    _G.PlayFab.getLeaderboardAsync(board.last, 0, BOARD_ROWS, "")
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
