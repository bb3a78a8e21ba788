/*
 * Turns a JSON manifest of asset packs into the archive file names a pack needs, and judges
 * version notices against the running version. CloudManifest::apply loads the manifest and has
 * PackDefinition::read parse the packs; getPackAssets then collects the names by walking the
 * dependencies recursively in build. Finished results are cached by pack name until apply empties
 * the cache, so apply has to run before packs can be found. Malformed packs are logged and left
 * out, while cycles and too deep nesting end in an empty set. VersionNotice works independently of
 * the manifest.
 */
#include "cloud/Assets/CloudManifest.h"

#include "cloud/Assets/InstallRecord.h"
#include "lang/Log.h"
#include "native/GameVersion.h"

#include <algorithm>

namespace CloudAssets {

namespace {

const char* const TAG = "CloudAssetManager";
const char* const AUDIO_PROFILE = "16000hz-16bit-mono-mp3";

// With position 0, rfind can match only at the start, so the rest of the text isn't searched.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The member when it is an Object, else null (a value of another type counts as absent).
const util::JSON* objectMember(const util::JSON& value, const char* key) {
    const auto found = value.find(key);
    return found && found->getType() == util::JSON::Object ? &*found : nullptr;
}

// An Array of Strings; throws for another type.
std::vector<std::string> strings(const util::JSON& list) {
    std::vector<std::string> texts;
    for (const util::JSON& entry : list.getArray())
        texts.push_back(entry.getString());
    return texts;
}

// A number beyond the int range is pinned to its edge: 3000000000 becomes 2147483647.
int dateField(const util::JSON& date, const char* key) {
    const util::JSON& value = date.at(key);
    value.expectType(util::JSON::Number);
    // Saturated to the int range; the cut toward zero is the integer's own.
    const int64_t whole = value.getInt();
    return int(std::clamp<int64_t>(whole, INT32_MIN, INT32_MAX));
}

void tooDeep(const std::string& pack) {
    KESTRA_LOG(TAG, lang::log::ERROR, "Dependencies of pack %s nest deeper than %d", pack.c_str(),
               CloudManifest::MAX_DEPENDENCY_DEPTH);
}

} // namespace

bool isEpisodePack(const std::string& pack) {
    return startsWith(pack, "episodeVetchmoor");
}

bool isThemeAsset(const std::string& name) {
    return startsWith(name, "theme");
}

// A notice that isn't an Object gives the default notice, and a version that isn't found keeps its
// default.
VersionNotice VersionNotice::read(const util::JSON& notice) {
    VersionNotice read;
    if (notice.getType() != util::JSON::Object) return read;
    if (const auto required = notice.findString("requiredVersion")) read.requiredVersion = *required;
    if (const auto newest = notice.findString("newestVersion")) read.newestVersion = *newest;
    return read;
}

// The required version is tested first, so it wins when both versions are above the running one.
// An empty version means no demand and is skipped before it gets parsed.
VersionNotice::Verdict VersionNotice::verdict(const std::string& running) const {
    const GameVersion current(running);
    if (!requiredVersion.empty() && GameVersion::compare(GameVersion(requiredVersion), current) > 0)
        return UPDATE_REQUIRED;
    if (!newestVersion.empty() && GameVersion::compare(GameVersion(newestVersion), current) > 0)
        return NEWER_AVAILABLE;
    return NOTHING;
}

// Throws on malformed input instead of returning half a pack; apply catches this and drops that
// pack alone.
PackDefinition PackDefinition::read(const util::JSON& definition) {
    definition.expectType(util::JSON::Object);
    PackDefinition pack;
    pack.subType = definition.at("subType").getString();
    if (const auto flag = definition.findBool("autoInstall")) pack.autoInstall = *flag;
    if (const auto flag = definition.findBool("autoDownload")) pack.autoDownload = *flag;
    if (const util::JSON* date = objectMember(definition, "autoDownloadDate")) {
        pack.hasAutoDownloadDate = true;
        pack.year = dateField(*date, "year");
        pack.month = dateField(*date, "month");
        pack.day = dateField(*date, "day");
    }
    // Finding either array is enough; its entries aren't read here.
    if (const util::JSON* include = objectMember(definition, "include"))
        pack.hasData = static_cast<bool>(include->findArray("gameData")) ||
                       static_cast<bool>(include->findArray("textResourceFiles"));
    if (const auto list = definition.find("packedGraphicsProfiles")) pack.graphicsProfiles = strings(*list);
    if (const auto list = definition.find("packedAudioProfiles")) pack.audioProfiles = strings(*list);
    if (const util::JSON* depends = objectMember(definition, "depedencies"))
        if (const auto list = depends->findArray("packs")) pack.dependencies = strings(*list);
    return pack;
}

// Packs and cached archives are emptied even if the new manifest is unusable, which also ends the
// life of pointers from findPack. Revision, constants and unlock dates survive when their section
// is missing.
void CloudManifest::apply(const util::JSON& manifest) {
    // Cached names derive from the old packs, so they must go together with them.
    m_archives.clear();
    m_packs.clear();
    if (manifest.getType() != util::JSON::Object) return;
    if (const util::JSON* meta = objectMember(manifest, "meta")) {
        const auto revision = meta->findString("svnRevision");
        const auto url = meta->findString("svnUrl");
        // Both values are taken together or not at all, so a revision never gets paired with the
        // URL of another manifest.
        if (revision && url) {
            m_svnRevision = *revision;
            m_svnUrl = *url;
        } else {
            KESTRA_LOG(TAG, lang::log::WARNING, "Cloud manifest meta without svnRevision and svnUrl: kept %s",
                       m_svnRevision.c_str());
        }
    }
    if (const util::JSON* constants = objectMember(manifest, "cloudConstants")) {
        m_constants.clear();
        for (const auto& member : constants->getObject())
            if (member.value.getType() == util::JSON::String) m_constants[member.key] = member.value.getString();
    }
    if (const util::JSON* dates = objectMember(manifest, "levelUnlockDates")) {
        // Object members are unique and kept in byte order already.
        m_unlockDates.clear();
        for (const auto& member : dates->getObject())
            m_unlockDates.push_back(member.key);
    }
    if (const util::JSON* packs = objectMember(manifest, "packs")) {
        for (const auto& member : packs->getObject()) {
            try {
                m_packs.emplace(member.key, PackDefinition::read(member.value));
            } catch (const std::exception& e) {
                KESTRA_LOG(TAG, lang::log::ERROR, "Pack %s left out: %s", member.key.c_str(), e.what());
            }
        }
    }
}

// An unknown name and a constant stored as an empty string look the same to the caller.
std::string CloudManifest::getCloudConstant(const std::string& name) const {
    const auto found = m_constants.find(name);
    return found == m_constants.end() ? std::string() : found->second;
}

bool CloudManifest::isUnlockDate(const std::string& key) const {
    return std::binary_search(m_unlockDates.begin(), m_unlockDates.end(), key);
}

// With entries "b" and "d", the keys "b" and "c" give "d"; "a" gives "" as nothing precedes it,
// and "d" gives "" as nothing follows.
std::string CloudManifest::nextUnlockDate(const std::string& key) const {
    // The first entry at or below key whose successor is above it: with sorted entries, the first above key,
    // provided one at or below key comes before it.
    const auto next = std::upper_bound(m_unlockDates.begin(), m_unlockDates.end(), key);
    if (next == m_unlockDates.begin() || next == m_unlockDates.end()) return "";
    return *next;
}

const PackDefinition* CloudManifest::findPack(const std::string& name) const {
    const auto found = m_packs.find(name);
    return found == m_packs.end() ? nullptr : &found->second;
}

// Never returns null: unknown and broken packs give an empty set. The profile callback runs only
// on a cache miss, and a null one counts as an empty profile. The cache key is the pack name
// alone, so another profile or theme set has no effect on a pack already cached.
std::shared_ptr<const std::set<std::string>> CloudManifest::getPackAssets(const std::string& pack,
                                                                         const std::function<std::string()>& profile,
                                                                         const std::set<std::string>& themes) {
    const auto cached = m_archives.find(pack);
    if (cached != m_archives.end()) return cached->second.names;
    if (!findPack(pack)) return std::make_shared<const std::set<std::string>>();
    std::vector<std::string> path;
    return build(pack, profile ? profile() : std::string(), themes, path).names;
}

// The pack must exist, or at() throws; callers check with findPack first. The path holds the packs
// from the one asked for down to the current one, and is restored before returning.
CloudManifest::Archives CloudManifest::build(const std::string& pack, const std::string& profile,
                                            const std::set<std::string>& themes, std::vector<std::string>& path) {
    const auto cached = m_archives.find(pack);
    if (cached != m_archives.end()) return cached->second;
    const PackDefinition& definition = m_packs.at(pack);
    auto names = std::make_shared<std::set<std::string>>();
    if (definition.hasData) names->insert(pack + ".7z");
    // For pack "frost" and profile "hd", the entry "hd_cloud" gives "frost_sheets_hd_cloud.7z".
    for (const auto& graphics : definition.graphicsProfiles)
        if (graphics == profile || graphics == profile + "_cloud" || graphics == "common_cloud")
            names->insert(std::string(pack).append("_sheets_").append(graphics).append(".7z"));
    for (const auto& audio : definition.audioProfiles)
        if (audio == AUDIO_PROFILE)
            names->insert(std::string(pack).append("_audio_").append(AUDIO_PROFILE).append(".7z"));

    Archives result;
    path.push_back(pack);
    // Unknown dependencies are skipped silently. Failures leave the loop by break, not return, so
    // that the path is still popped below.
    for (const auto& dependency : definition.dependencies) {
        // The scan lists the theme scripts as files: "themeForest.lua" for the pack "themeForest".
        if (!findPack(dependency) || (isThemeAsset(dependency) && themes.count(dependency + ".lua"))) continue;
        if (std::find(path.begin(), path.end(), dependency) != path.end()) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Dependency cycle in pack %s", pack.c_str());
            result.broken = true;
            break;
        }
        // Too deep below the pack asked first: only that pack is known to nest too deeply.
        if (path.size() >= size_t(MAX_DEPENDENCY_DEPTH)) {
            result.unfinished = true;
            break;
        }
        const Archives needed = build(dependency, profile, themes, path);
        result.broken = needed.broken;
        result.unfinished = needed.unfinished;
        if (result.broken || result.unfinished) break;
        // The path counts only the packs above. A cached dependency isn't walked again, so its
        // stored height tells how deep it reaches: a height of 2 there makes at least 3 here.
        result.height = std::max(result.height, needed.height + 1);
        if (result.height > MAX_DEPENDENCY_DEPTH) {
            tooDeep(pack);
            result.broken = true;
            break;
        }
        // An episode pack keeps its own audio archives but takes none from its dependencies.
        for (const auto& name : *needed.names)
            if (!isEpisodePack(pack) || name.find("_audio_") == std::string::npos) names->insert(name);
    }
    path.pop_back();
    // Such a name would become a path outside the asset folders.
    for (auto name = names->begin(); name != names->end();) {
        if (isSegmentName(*name)) {
            ++name;
            continue;
        }
        KESTRA_LOG(TAG, lang::log::ERROR, "Skipping archive \"%s\" of pack %s: not a file name", name->c_str(),
                   pack.c_str());
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        name = names->erase(name);
    }
    // An empty path means this is the pack asked for. Its failure is final, so it turns from
    // unfinished to broken and gets cached below.
    if (result.unfinished && path.empty()) {
        tooDeep(pack);
        result = Archives{nullptr, true, false};
    }
    // Names gathered before the failure are dropped, so callers never see a partial set.
    if (result.broken || result.unfinished) names->clear();
    result.names = std::move(names);
    // An unfinished set is built again when it is asked for itself.
    if (!result.unfinished) m_archives[pack] = result;
    return result;
}

} // namespace CloudAssets
