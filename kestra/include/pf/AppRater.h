#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The rate-the-app prompt: counts tries, keeps the answers in the registry under "kestra" /
// "Apprater", decides whether the prompt is due, shows it and opens the store on "rate". Main thread.
namespace apprater {

struct Config {
    std::string appId;
    double daysUntilPrompt = 3.0;
    double daysUntilPromptAfterLater = 7.0;
    int32_t triesUntilPrompt = 5;
    int32_t triesUntilPromptAfterLater = 10;
    bool storeUrlOnly = false;
};

enum Answer { YES = 0, NO = 1, LATER = 2 };
enum StoreResult { STORE_OPENED = 0, STORE_FAILED = 1 };

using AnswerCallback = std::function<void(Answer)>;
using StoreResultCallback = std::function<void(StoreResult)>;

// Makes config the current one, counts a try and answers whether the prompt is due.
bool check(Config& config);
void showAlert(const std::string& message, const std::string& rateTitle, const std::string& declineTitle,
               const std::string& laterTitle, AnswerCallback answerCallback, const std::string& reason,
               StoreResultCallback storeResultCallback);
void passAnswer(Answer answer, StoreResultCallback storeResultCallback);
// Makes config the current one without counting a try, for answers the game collected itself.
void configure(const Config& config);

// The parts of the rules, for the system version and clock given.
void countTry(int64_t now);
bool isPromptDue(const Config& config, int64_t now);
std::string majorMinor(const std::string& version);
// The store variants to try, in order.
std::vector<int> storeVariants(bool storeUrlOnly, const std::string& systemVersion);

// Seconds since 1970; replaceable for tests (empty restores the system clock).
void setClock(std::function<int64_t()> clock);
// Whether the alert is on screen.
bool isShowing();

} // namespace apprater
