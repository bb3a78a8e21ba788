#pragma once

#include "veltra/analytics/analytics.pb.h"

#include <cstddef>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace nbx::analytics {

// Collects the analytics events into logs per access token, keeps them in the stored file until they
// are sent, and sends them.
class EventDispatcher {
public:
    // In the application-data folder.
    static constexpr const char* STORED_FILE = "nbx_analog.pb";
    // The most a stored file is inflated to; more counts as damage. The dispatcher keeps the file
    // itself far smaller.
    static constexpr size_t MAX_INFLATED_SIZE = size_t(64) << 20;

    // The message's serialisation as a gzip stream, deflated at level 9.
    static std::string serializeGzip(const google::protobuf::MessageLite& message);
    // Reads the stored file into the logs. A missing or unreadable file is logged and leaves the logs
    // as they were; a damaged one gives the whole logs decoded before the damage.
    static void loadStoredLogs(StoredLogs& logs);
    // The logs of a stored file's bytes (gzip or zlib framed), as loadStoredLogs reads them.
    static void parseStoredLogs(const std::string& compressed, StoredLogs& logs);
    // The bytes become the stored file's whole content; failures are thrown.
    static void writeStoredLogs(const std::string& bytes);
    // Leaves an empty stored file.
    static void clearStoredLogs();
};

} // namespace nbx::analytics
