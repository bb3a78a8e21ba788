/*
 * Checks an exclusive state machine on its own and then the component that runs one for an entity
 * in the scene tree. State callbacks, handlers and listeners write into one shared journal, so a
 * test compares a whole ordered list of strings and thereby pins the order of calls, not just
 * their effects. The journal must be cleared right before the step under check, since setup writes
 * to it too. Warnings are caught separately by a log capture.
 */
#include "game/legacy/StateComponent.h"
#include "kestra/game/legacy/SceneFixture.h"

namespace game {
namespace {

using test::journal;
using Machine = StateComponent::Machine;

// Records the notifications and updates that reach it under its label.
class Listener : public Component {
public:
    // With null states the listener hears child updates only. Otherwise it also subscribes to that
    // component's own state event, so it is bound to one StateComponent and not to a shared event
    // name.
    Listener(std::string label, const StateComponent* states = nullptr) : label(std::move(label)) {
        if (states) addEventHandler(states->getStateChangedEvent(), this, &Listener::onState);
        addEventHandler(StateComponent::EVENT_CHILD_UPDATE, this, &Listener::onChildUpdate);
    }
    void onState(const std::string& state, const std::string& event) {
        journal().push_back(label + " " + state + " " + event);
    }
    void onStateLate(const std::string& state, const std::string& event) {
        journal().push_back(label + " late " + state + " " + event);
    }
    void onChildUpdate(float) { journal().push_back("child " + label); }
    std::string label;
};

std::vector<Machine::State> doors() {
    // The lambda keeps the bare pointer, which is fine for string literals as they live for the
    // whole program; a temporary string's text would not.
    auto note = [](const char* text) { return [text] { journal().push_back(text); }; };
    return {{lang::Identifier("closed"), note("enter closed"), note("exit closed")},
            {lang::Identifier("open"), note("enter open"), note("exit open")}};
}

TEST(ExclusiveStateMachineTest, TransitionsCallExitThenEnter) {
    journal().clear();
    {
        // The start state is taken on silently: the expected journal holds neither "enter closed"
        // nor a listener call for it.
        Machine machine(
            doors(), lang::Identifier("closed"), [](const lang::Identifier& id, Machine::Event e) {
                journal().push_back(std::string("listener ") + id.getText() + " " + Machine::getEventName(e));
            });
        EXPECT_TRUE(machine.setState(lang::Identifier("open")));
        // Asking for the active state or for an unknown one returns false and runs no callback, so
        // neither call leaves a journal entry.
        EXPECT_FALSE(machine.setState(lang::Identifier("open")));
        EXPECT_FALSE(machine.setState(lang::Identifier("ajar")));
        EXPECT_EQ(machine.getCurrent(), lang::Identifier("open"));
    }
    // On leaving, the state's own callback runs before the listener; on entering, the listener
    // runs first. The last two entries come from the machine's destructor at the end of the block.
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"exit closed", "listener closed EXIT", "listener open ENTER",
                                        "enter open", "exit open", "listener open EXIT"}));
    test::LogCapture log;
    EXPECT_STREQ(Machine::getEventName(static_cast<Machine::Event>(5)), "<fail>");
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{"ExclusiveStateMachine::getEventName( 5 ) - Given value is "
                                        "not enumerated. (Or this function is not up to date)"}));
}

class StateComponentTest : public test::SceneTest {};

TEST_F(StateComponentTest, NotificationsReachTheEntitysComponents) {
    auto door = test::entity("door");
    lang::Ptr<StateComponent> states(new StateComponent);
    test::LogCapture log;
    // With no entity and no machine yet, the request is dropped without a warning.
    states->callEventHandlers(StateComponent::EVENT_SET_STATE, std::string("open"));
    EXPECT_TRUE(log.messages.empty());

    door->addComponent(states.get());
    door->addComponent(new Listener("first", states.get()));
    lang::Ptr<Listener> second(new Listener("second", states.get()));
    // Registered last, called first.
    second->addEventHandler(states->getStateChangedEvent(), second.get(), &Listener::onStateLate);
    door->addComponent(second.get());
    link(root.get(), door.get());
    states->createMachine(doors(), "closed");
    journal().clear();

    // Both notifications lie between the two callbacks: exit closed, then EXIT to the components
    // in the order they were added, then ENTER to the same ones, then enter open.
    states->callEventHandlers(StateComponent::EVENT_SET_STATE, std::string("open"));
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"exit closed", "first closed EXIT", "second late closed EXIT",
                                        "second closed EXIT", "first open ENTER", "second late open ENTER",
                                        "second open ENTER", "enter open"}));
    journal().clear();
    // Setting the active state again is silent in the log as well; the one message expected below
    // belongs to "ajar".
    states->setState("open");
    EXPECT_TRUE(journal().empty());
    states->setState("ajar");
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{
                  "Entity[door].StateComponent::setState( ajar ) - Target state does not exist."}));
    EXPECT_EQ(states->getMachine()->getCurrent(), lang::Identifier("open"));

    // Leaving on destruction still runs the exit of the active state.
    journal().clear();
    // Replacing the machine destroys the old one, which was in "open". The new one starts in
    // "open" without any ENTER, so four exit entries are all that appear.
    states->createMachine(doors(), "open");
    EXPECT_EQ(journal(), (std::vector<std::string>{"exit open", "first open EXIT", "second late open EXIT",
                                                   "second open EXIT"}));
}

TEST_F(StateComponentTest, UpdatesWalkDownToTheNextStateComponent) {
    // E(S) -> A, B; A -> A1(S1); A1 -> A1a.
    auto e = test::entity("E"), a = test::entity("A"), b = test::entity("B"), a1 = test::entity("A1"),
         a1a = test::entity("A1a");
    lang::Ptr<StateComponent> s(new StateComponent), s1(new StateComponent);
    e->addComponent(s.get());
    e->addComponent(new Listener("E"));
    a->addComponent(new Listener("A"));
    b->addComponent(new Listener("B"));
    a1->addComponent(s1.get());
    a1->addComponent(new Listener("A1"));
    a1a->addComponent(new Listener("A1a"));
    link(root.get(), e.get());
    link(e.get(), a.get());
    link(e.get(), b.get());
    link(a.get(), a1.get());
    link(a1.get(), a1a.get());
    journal().clear();
    s->callEventHandlers(StateComponent::EVENT_UPDATE, 0.5f);
    // Children are told before their parent, hence A1a before A, and siblings follow link order. E
    // and A1 hold a StateComponent themselves and get no child update, though A1a below A1 does.
    EXPECT_EQ(journal(), (std::vector<std::string>{"child A1a", "child A", "child B"}));
}

} // namespace
} // namespace game
