/*
 * Handles the outcome of an age and gender dialog. A completed dialog turns the numeric gender
 * into text, stores birth date and gender in the registry from age 13 on, logs an analytics event
 * and then calls the completion handler. A cancelled one only logs and notifies. Both handlers are
 * optional.
 */
#include "veltra/identity/SAgeQueryDelegate.h"

#include "veltra/ads/DeviceFacts.h"

#include "lang/Analytics.h"
#include "lang/Log.h"
#include "util/RegistryAccessor.h"

#include <algorithm>
#include <limits>
#include <map>

namespace nbx {

void SAgeQueryDelegate::writeToRegistry(const std::string& dateOfBirth, const std::string& gender) {
    util::RegistryAccessor accessor;
    util::JSON& node = accessor.getRegistry()["id"];
    // Anything but an object under "id" is replaced by an empty object so that keys can be set; an
    // existing object keeps its other keys.
    if (node.getType() != util::JSON::Object) node = util::JSON(util::JSON::Object);
    node["dob"] = dateOfBirth;
    node["gender"] = gender;
    accessor.flush();
}

void SAgeQueryDelegate::onCompletedWithAge(int64_t age, const std::string& dateOfBirth, int32_t gender) {
    // Below 13 no gender is kept, whatever the caller picked.
    const std::string genderText = age < 13 ? "" : gender == 1 ? "male" : gender == 2 ? "female" : "";
    std::map<std::string, std::string> params;
    if (age < 13) {
        params["dob_gender_birth_date"] = "";
        params["dob_gender_gender"] = "";
    } else {
        // A failed write is only logged, so the event and the completion handler still follow.
        try {
            writeToRegistry(dateOfBirth, genderText);
        } catch (const std::exception& e) {
            lang::log::log("AgeQuery", __FILE__, __func__, __LINE__, lang::log::WARNING,
                           "Failed to write to registry: %s", e.what());
        }
        params["dob_gender_birth_date"] = dateOfBirth;
        // An unpicked gender leaves the key out here, whereas below 13 both keys are sent empty.
        if (!genderText.empty()) params["dob_gender_gender"] = genderText;
        const std::string advertisingId = ads::getAdvertisingId();
        if (!advertisingId.empty()) {
            params["adv_id"] = advertisingId;
            params["adv_tracking_allowed"] = ads::isAdvertisingTrackingEnabled() ? "true" : "false";
        }
    }
    lang::analytics::logEvent("dob_gender_result", params);
    // The age is narrowed to 32 bits below, so 5000000000 arrives as 2147483647 instead of
    // wrapping.
    const int64_t clamped = std::clamp<int64_t>(age, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max());
    if (m_onCompleted) m_onCompleted(int32_t(clamped), dateOfBirth, genderText);
}

void SAgeQueryDelegate::onCancelled() {
    lang::analytics::logEvent("dob_gender_cancel", {});
    if (m_onCancelled) m_onCancelled();
}

} // namespace nbx
