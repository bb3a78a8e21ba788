#include "FuzzSupport.h"
#include "kestra/net/TestServer.h"
#include "net/HttpFileSystem.h"

#include <mutex>

namespace {

// Serves the current input once, as the page of "/"; every other request finds nothing. (The listing
// follows the links it finds without a bound, so a page that leads back to itself would never end.)
class ListingServer {
public:
    ListingServer() {
        m_server.server().Get("/", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_served) {
                response.status = 404;
                return;
            }
            m_served = true;
            response.set_content(m_page, "text/html");
        });
        m_server.start();
    }

    void setPage(std::string page) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_page = std::move(page);
        m_served = false;
    }
    std::string url() const { return m_server.url(""); }

private:
    net::test::TestServer m_server;
    std::mutex m_mutex;
    std::string m_page;
    bool m_served = false;
};

} // namespace

// A directory page from a server lists its links, or nothing when it cannot be read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ListingServer* server = new ListingServer;
    server->setPage(std::string(reinterpret_cast<const char*>(data), size));
    net::HttpFileSystem::enumerate(server->url(), "*", io::DirEntry::TYPE_FILE | io::DirEntry::TYPE_DIRECTORY,
                                   true);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("index", "<html><body><a href=\"?C=N;O=D\">Name</a><a href=\"/\">Parent</a>"
                       "<a href=\"level1.lua\">level1.lua</a><a href=\"sub/\">sub/</a>"
                       "<a href=\"../up\">up</a><a href=\"\">empty</a></body></html>");
    seeds.add("open", "<a href=\"one\"> <a href=\"unterminated");
}
