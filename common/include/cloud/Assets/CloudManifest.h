#pragma once

#include "util/JSON.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace CloudAssets {

// The version notice: the lowest game version that may still run and the newest one.
struct VersionNotice {
    enum Verdict { NOTHING, NEWER_AVAILABLE, UPDATE_REQUIRED };

    std::string requiredVersion;
    std::string newestVersion;

    // Members that are not Strings read as absent.
    static VersionNotice read(const util::JSON& notice);
    // Versions compare by their numbers, so 10.0.0 is after 6.6.0.
    Verdict verdict(const std::string& running) const;
};

// A pack definition as the manifest gives it, its types checked once.
struct PackDefinition {
    std::string subType;
    bool autoInstall = false;
    bool autoDownload = false;
    bool hasAutoDownloadDate = false;
    int year = 0, month = 0, day = 0;
    // Owns the archive pack + ".7z".
    bool hasData = false;
    std::vector<std::string> graphicsProfiles;
    std::vector<std::string> audioProfiles;
    std::vector<std::string> dependencies;

    // Throws util::JSON's exceptions for members of the wrong types.
    static PackDefinition read(const util::JSON& definition);
};

// What the cloud manifest tells: where the cloud data came from, constants and unlock dates for the
// scripts, and the packs with the archives each needs on this device.
class CloudManifest {
public:
    // Dependencies nest at most this deep; deeper ones give the pack no archives.
    static constexpr int MAX_DEPENDENCY_DEPTH = 64;

    // Takes what the manifest holds; what it leaves out stays as an earlier manifest left it, but the
    // packs are always those of this one. Definitions of wrong types are left out with an ERROR.
    void apply(const util::JSON& manifest);

    const std::string& getSvnUrl() const { return m_svnUrl; }
    const std::string& getSvnRevision() const { return m_svnRevision; }
    // Empty for a constant the manifest does not name.
    std::string getCloudConstant(const std::string& name) const;
    bool hasUnlockDates() const { return !m_unlockDates.empty(); }
    bool isUnlockDate(const std::string& key) const;
    // The unlock date that follows key, or empty when there is none.
    std::string nextUnlockDate(const std::string& key) const;
    const std::vector<std::string>& getUnlockDates() const { return m_unlockDates; }

    const std::map<std::string, PackDefinition>& getPacks() const { return m_packs; }
    const PackDefinition* findPack(const std::string& name) const;

    // The archives of the pack for the device profile (asked only when a set is built), leaving out the
    // theme dependencies named in themes. Kept until the next apply or clearArchives. A pack the
    // manifest does not define gets an empty set that is not kept; one whose dependencies form a cycle
    // or nest too deeply gets an empty set, with an ERROR.
    std::shared_ptr<const std::set<std::string>> getPackAssets(const std::string& pack,
                                                               const std::function<std::string()>& profile,
                                                               const std::set<std::string>& themes);
    void clearArchives() { m_archives.clear(); }

private:
    struct Archives {
        std::shared_ptr<const std::set<std::string>> names;
        // Reached a cycle or nested too deeply.
        bool broken = false;
        // Cut off by the depth limit of the pack asked first; not kept.
        bool unfinished = false;
        // Packs in the longest dependency chain from this one down, itself included.
        int height = 1;
    };
    Archives build(const std::string& pack, const std::string& profile, const std::set<std::string>& themes,
                          std::vector<std::string>& path);

    std::string m_svnUrl;
    std::string m_svnRevision;
    std::map<std::string, std::string> m_constants;
    std::vector<std::string> m_unlockDates;
    std::map<std::string, PackDefinition> m_packs;
    std::map<std::string, Archives> m_archives;
};

// Episode packs leave their dependencies' audio out and may use a theme archive that is only downloaded.
bool isEpisodePack(const std::string& pack);
bool isThemeAsset(const std::string& name);

} // namespace CloudAssets
