#include "veltra/social/Social.h"

#include "lang/Log.h"

#include <algorithm>

namespace nbx {

namespace {

void logUnavailable(int service) {
    KESTRA_LOG("Social", lang::log::WARNING, "Service: '%d' appears to be invalid or unavailable", service);
}

} // namespace

Social& Social::getInstance() {
    static Social instance;
    return instance;
}

void Social::configure(const std::vector<int>& services) {
    std::lock_guard lock(m_mutex);
    m_services = services;
}

void Social::setAdapter(int service, std::shared_ptr<Adapter> adapter) {
    std::lock_guard lock(m_mutex);
    if (adapter)
        m_adapters[service] = std::move(adapter);
    else
        m_adapters.erase(service);
}

std::shared_ptr<Social::Adapter> Social::available(int service) {
    std::lock_guard lock(m_mutex);
    if (std::find(m_services.begin(), m_services.end(), service) == m_services.end()) return nullptr;
    auto it = m_adapters.find(service);
    return it == m_adapters.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Social::Adapter>> Social::availableAdapters() {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Adapter>> adapters;
    for (int service : m_services) {
        auto it = m_adapters.find(service);
        if (it != m_adapters.end()) adapters.push_back(it->second);
    }
    return adapters;
}

// Adapters are called outside the lock: a network may answer at once and call back in here.

bool Social::isLoggedIn(int service) {
    auto adapter = available(service);
    return adapter && adapter->isLoggedIn();
}

void Social::login(int service, const LoginCallback& callback) {
    if (auto adapter = available(service)) {
        adapter->login(callback);
        return;
    }
    logUnavailable(service);
    if (callback) callback(false, "");
}

void Social::logout(int service) {
    if (auto adapter = available(service)) adapter->logout();
}

void Social::getUserProfile(int service, const UserProfileCallback& callback) {
    if (auto adapter = available(service)) {
        adapter->getUserProfile(callback);
        return;
    }
    logUnavailable(service);
    GetUserProfileResponse response;
    response.service = service;
    if (callback) callback(response);
}

bool Social::onOpenUrl(const std::string& url, const AppLinkData& data,
                       const std::string& sourceApplication) {
    for (const auto& adapter : availableAdapters())
        if (adapter->onOpenUrl(url, data, sourceApplication)) return true;
    return false;
}

} // namespace nbx
