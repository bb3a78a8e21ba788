#pragma once

#include "veltra/identity/SAgeQueryController.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nbx {

// Keeps the age query's answer in the registry, reports it as an analytics event and hands it to
// the callbacks it was made with.
class SAgeQueryDelegate : public SAgeQueryControllerDelegate {
public:
    using Completed = std::function<void(int32_t age, const std::string& dateOfBirth, const std::string& gender)>;
    using Cancelled = std::function<void()>;

    SAgeQueryDelegate(Completed onCompleted, Cancelled onCancelled)
        : m_onCompleted(std::move(onCompleted)), m_onCancelled(std::move(onCancelled)) {}

    void onCompletedWithAge(int64_t age, const std::string& dateOfBirth, int32_t gender) override;
    void onCancelled() override;

    // "dob" and "gender" of the registry's "id" node, in one access; throws what the write throws.
    static void writeToRegistry(const std::string& dateOfBirth, const std::string& gender);

private:
    Completed m_onCompleted;
    Cancelled m_onCancelled;
};

} // namespace nbx
