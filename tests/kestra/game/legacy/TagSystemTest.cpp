/*
 * Checks the index from tag to entities that the tag system keeps while tag components join the
 * tree, change their tag and leave again. A component reaches the system through its entity's
 * place in the tree, so a tag set on a detached entity is listed only after linking. The fixture
 * registers a new system with Host for each test, and the tests read the index back as ordered
 * lists.
 */
#include "game/legacy/SpriteComponent.h"
#include "game/legacy/TagComponent.h"
#include "game/legacy/TagSystemComponent.h"
#include "kestra/game/legacy/SceneFixture.h"

namespace game {
namespace {

using test::journal;
using test::pump;

class TagSystemTest : public test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        tags = new TagSystemComponent;
        Host::addSystem(TagSystemComponent::TYPE_NAME, tags.get());
    }
    void TearDown() override {
        // The scene is torn down while the system is still registered; only then is the Host's
        // list emptied, so that the next test starts with its own system.
        SceneTest::TearDown();
        Host::getSystems().clear();
    }
    // An entity with a tag component of the tag, not yet in the tree.
    lang::Ptr<Entity> tagged(const std::string& name, const std::string& tag,
                             lang::Ptr<TagComponent>* out = nullptr) {
        auto e = test::entity(name);
        lang::Ptr<TagComponent> component(new TagComponent);
        component->setTag(tag);
        e->addComponent(component.get());
        pump();
        // Hands the component out for tests that change its tag later; the entity alone is enough
        // for the others.
        if (out) *out = component;
        return e;
    }
    std::vector<Entity*> of(const std::string& tag) const { return tags->getEntities(tag); }

    lang::Ptr<TagSystemComponent> tags;
};

TEST_F(TagSystemTest, EntitiesJoinTheirTagsInOrder) {
    lang::Ptr<TagComponent> aTag;
    auto a = tagged("a", "T", &aTag);
    auto b = tagged("b", "T");
    auto blank = tagged("blank", "");
    // Set before attaching: no tag system lists it yet.
    EXPECT_TRUE(tags->getIndex().empty());
    EXPECT_TRUE(tags->getComponents().empty());
    link(root.get(), a.get());
    link(root.get(), b.get());
    link(root.get(), blank.get());
    EXPECT_EQ(of("T"), (std::vector<Entity*>{a.get(), b.get()}));
    EXPECT_EQ(tags->getComponents().size(), 3u);
    EXPECT_EQ(tags->getIndex().count(""), 0u);
    // Adding a listed component again must not list its entity twice.
    tags->addComponent(aTag.get());
    EXPECT_EQ(of("T"), (std::vector<Entity*>{a.get(), b.get()}));
}

TEST_F(TagSystemTest, ChangesMoveEntitiesAndTellTheWatchers) {
    lang::Ptr<TagComponent> aTag, bTag;
    auto a = tagged("a", "T", &aTag);
    auto b = tagged("b", "T", &bTag);
    link(root.get(), a.get());
    link(root.get(), b.get());
    test::EventWatch oldTag(root.get(), "T", nullptr, "T ");
    test::EventWatch newTag(root.get(), "U", nullptr, "U ");
    journal().clear();
    aTag->setTag("U");
    EXPECT_EQ(of("T"), (std::vector<Entity*>{b.get()}));
    EXPECT_EQ(of("U"), (std::vector<Entity*>{a.get()}));
    ASSERT_FALSE(journal().empty());
    // A position of 0 from rfind with start 0 means "begins with". The old tag's watchers are told
    // first and the new tag's last.
    EXPECT_EQ(journal().front().rfind("T ", 0), 0u) << journal().front();
    EXPECT_EQ(journal().back().rfind("U ", 0), 0u) << journal().back();

    // Setting the same tag again still moves the entity to the end of its list: U goes from {a} to
    // {a, b}, stays so when b repeats, and becomes {b, a} when a repeats.
    bTag->setTag("U");
    bTag->setTag("U");
    aTag->setTag("U");
    EXPECT_EQ(of("U"), (std::vector<Entity*>{b.get(), a.get()}));
    EXPECT_TRUE(of("T").empty());
    // The key T stays in the index with an empty list after its last entity has gone, so count()
    // does not tell whether a tag is in use.
    EXPECT_EQ(tags->getIndex().count("T"), 1u);

    a->removeFromParent();
    pump();
    EXPECT_EQ(of("U"), (std::vector<Entity*>{b.get()}));
    // Detached: its changes reach no list.
    aTag->setTag("V");
    EXPECT_EQ(tags->getIndex().count("V"), 0u);
}

TEST_F(TagSystemTest, OtherComponentsAreRefused) {
    test::LogCapture log;
    SpriteComponent sprite;
    // A component of another type is logged and ignored, on adding as on removing.
    tags->addComponent(&sprite);
    tags->removeComponent(&sprite);
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{
                  "Trying to add Component type of game::SpriteComponent to TagSystemComponent. Only "
                  "TagComponents are supported",
                  "Trying to remove Component type of game::SpriteComponent from TagSystemComponent. Only "
                  "TagComponents are supported"}));
    EXPECT_TRUE(tags->getComponents().empty());
}

} // namespace
} // namespace game
