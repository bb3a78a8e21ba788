/*
 * Shows desktop notifications through libnotify and runs a callback when the user opens one. The
 * library is started at the first show, and each notification then owns a heap copy of its
 * callback. Clicks and closings come back as GLib events, which poll dispatches from the default
 * main context, so it has to be called regularly while that context has no other loop.
 */
#include "NotifyPresenter.h"

#include "lang/Log.h"

#include <libnotify/notify.h>

namespace pf::linux {
namespace {

constexpr const char* TAG = "LocalNotificationsImpl";

void activated(NotifyNotification*, char*, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
}

// Runs when the notification drops its action, which ends the ownership that began with the new in
// show.
void freeCallback(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

void closed(NotifyNotification* notification, gpointer) {
    g_object_unref(notification);
}

class NotifyPresenter : public LocalNotifications::Presenter {
public:
    void show(const LocalNotifications::Item& item, std::function<void()> onActivated) override {
        if (!notify_is_initted() && !notify_init("kestra")) {
            KESTRA_LOG(TAG, lang::log::WARNING, "No notification service; '%s' not shown",
                       item.eventName.c_str());
            return;
        }
        NotifyNotification* notification = notify_notification_new(item.text.c_str(), nullptr, nullptr);
        // "default" is the action that servers invoke for a click on the notification itself.
        notify_notification_add_action(notification, "default", "Open", activated,
                                       new std::function<void()>(std::move(onActivated)), freeCallback);
        if (item.sound)
            notify_notification_set_hint_string(notification, "sound-name", "message-new-instant");
        GError* error = nullptr;
        if (!notify_notification_show(notification, &error)) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Could not show notification '%s': %s",
                       item.eventName.c_str(), error ? error->message : "no notification server");
            // The error may be unset even after a failure, and g_error_free must not be given
            // null.
            if (error) g_error_free(error);
            g_object_unref(notification);
            return;
        }
        // Kept until the server closes it, so its action can still arrive.
        g_signal_connect(notification, "closed", G_CALLBACK(closed), nullptr);
    }

    // Delivers the server's answers waiting on the default main context.
    void poll() override {
        if (!notify_is_initted()) return;
        // FALSE keeps each iteration from blocking, so the loop ends once nothing is ready.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

} // namespace

std::shared_ptr<LocalNotifications::Presenter> makeNotifyPresenter() {
    return std::make_shared<NotifyPresenter>();
}

} // namespace pf::linux
