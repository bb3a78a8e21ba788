/*
 * Runs asset loads and metadata requests as background tasks and reports through the callbacks
 * given. The public class only forwards to a heap-allocated Impl, which is both the task runner
 * and the object that serves metadata. Each load works on a separate job object, so loads running
 * at the same time do not share its state.
 */
#include "veltra/assets/Assets.h"

#include "veltra/assets/AssetsImpl.h"
#include "veltra/core/Exception.h"
#include "veltra/core/ServiceImplBase.h"

#include <utility>

namespace nbx {

namespace {

// Loads of different assets run side by side, one worker each.
constexpr size_t MAX_WORKERS = 16;

} // namespace

// Its own AssetsImpl part serves the metadata requests; every load gets a fresh one.
class Assets::Impl : public assets::AssetsImpl, public ServiceImplBase {
public:
    Impl(std::shared_ptr<IdentitySessionBase> identity, const Settings& settings)
        : AssetsImpl(std::move(identity), this, settings), ServiceImplBase(true, false, MAX_WORKERS, 1) {}

    void assetLoadAsync(const std::vector<std::string>& names, const LoadSuccess& onSuccess, const Error& onError,
                        const Progress& onProgress) {
        if (shuttingDown) return;
        postTask([this, names, onSuccess, onError, onProgress] {
            // Asked again because shutdown may begin while the task waits for a worker; the
            // earlier check only keeps new tasks out.
            if (shuttingDown) return;
            AssetsImpl job(identity, this, Settings{segmentBackend, resumeEnabled});
            job.load(names, onSuccess, onError, onProgress);
        });
    }

    void loadMetadataAsync(const MetadataSuccess& onSuccess, const Error& onError) {
        if (shuttingDown) return;
        postTask([this, onSuccess, onError] {
            if (shuttingDown) return;
            loadMetadata({}, onSuccess, onError);
        });
    }
};

Assets::Assets(std::shared_ptr<IdentitySessionBase> identity, SegmentBackend segmentBackend)
    : Assets(std::move(identity), Settings{segmentBackend, false}) {}

Assets::Assets(std::shared_ptr<IdentitySessionBase> identity, const Settings& settings) {
    // Checked before Impl is created, so no service starts without an identity.
    if (!identity) throw Exception("Assets: Identity is null.");
    m_impl = new Impl(std::move(identity), settings);
}

Assets::~Assets() {
    // Posted tasks hold a raw pointer to the Impl, so it is not deleted directly here.
    m_impl->deleteLater();
}

void Assets::load(const std::vector<std::string>& names, const LoadSuccess& onSuccess, const Error& onError,
                  const Progress& onProgress) {
    m_impl->assetLoadAsync(names, onSuccess, onError, onProgress);
}

void Assets::loadMetadata(const MetadataSuccess& onSuccess, const Error& onError) {
    m_impl->loadMetadataAsync(onSuccess, onError);
}

} // namespace nbx
