/*
 * Checks how renderables reach arrays, the graphics system and cameras, and in what order they are
 * drawn. The fixture installs a context that records calls, while renderables write their draws to
 * the shared journal, so the tests compare lists of strings rather than pixels. Entities and
 * components are linked first, then pump() runs the event processor to carry the changes out, and
 * only then are arrays and cameras checked. Tests that expect a property change to have an effect
 * set the NOTIFY flag on that property beforehand.
 */
#include "game/legacy/CameraComponent.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "gr/Shader.h"
#include "kestra/game/legacy/SceneDrawFixture.h"

namespace game {
namespace {

using test::journal;
using test::MarkRenderable;
using test::pump;

// The downcast is unchecked, so an array passed here may hold only MarkRenderables.
std::vector<std::string> labels(const RenderableArray& array) {
    std::vector<std::string> out;
    for (RenderableComponent* r : array.getEntries())
        out.push_back(static_cast<MarkRenderable*>(r)->label);
    return out;
}

// A context that records the effect paths it is asked for.
class EffectContext : public gr::test::RecordingContext {
public:
    gr::Shader* createShader(const std::string& path, int flags) override {
        // Throws before the path is recorded, so a failed load leaves no entry in requested.
        if (path.find("broken") != std::string::npos) throw lang::Exception(lang::Format("bad effect"));
        requested.push_back(path + " " + std::to_string(flags));
        return new gr::test::RecordingShader;
    }
    const std::string& getEffectFolder() const override { return folder; }
    void resetProjection() override { calls.push_back("identity"); }
    void setPerspective(float, float, float, float) override { calls.push_back("perspective"); }
    void setView(const math::float4x4& m) override {
        calls.push_back("view");
        // The matrix also goes to the base, because a test reads it back through getView().
        RecordingContext::setView(m);
    }
    std::vector<std::string> requested, calls;
    std::string folder = "fx";
};

class RenderablesTest : public test::GraphicsSceneTest {
protected:
    void SetUp() override {
        GraphicsSceneTest::SetUp();
        // Host is given the address of a fixture member; the base TearDown sets it back to null
        // before the fixture is destroyed.
        Host::setContext(&context);
    }
    EffectContext context;
};

TEST_F(RenderablesTest, ArraysAcceptTheirLayers) {
    struct Case {
        std::vector<lang::Identifier> layers;
        std::vector<std::string> accepted;
    } cases[] = {
        {{"ALL_LAYERS"}, {"d", "a", "b", "all"}},
        {{"a", "b"}, {"a", "b"}},
        {{}, {}},
    };
    // "d" keeps the "default" layer, so only an array collecting ALL_LAYERS takes it. The wildcard
    // works on the array's side alone: "all" carries ALL_LAYERS itself, yet collecting a and b
    // leaves it out.
    MarkRenderable d("d"), a("a", "a"), b("b", "b"), all("all", "ALL_LAYERS");
    RenderableArray source("ALL_LAYERS");
    for (auto* r : {&d, &a, &b, &all})
        source.add(r);
    for (const Case& c : cases) {
        // No renderable is on this layer, so whatever the array ends up with comes from the layers
        // passed to collect().
        RenderableArray array("unused");
        array.collect(c.layers, source);
        EXPECT_EQ(labels(array), c.accepted);
    }
}

TEST_F(RenderablesTest, EntriesFollowHierarchyIndexAtInsertion) {
    std::vector<lang::Ptr<Entity>> chain;
    // Pumping after each link places e1 to e5 in the hierarchy one by one, so chain[i] gets index
    // i + 1.
    for (int i = 1; i <= 5; ++i) {
        chain.push_back(test::entity(std::string("e").append(std::to_string(i))));
        link(root.get(), chain.back().get());
    }
    ASSERT_EQ(chain[4]->getHierarchyIndex(), 5u);
    // Each label starts with the index of its entity. Insertion order is 5a, 2, 5b and the result
    // is 2, 5a, 5b: a lower index goes first, and equal indices keep the order in which they were
    // added.
    MarkRenderable first("5a"), second("2"), third("5b");
    first.setEntity(chain[4].get());
    second.setEntity(chain[1].get());
    third.setEntity(chain[4].get());
    RenderableArray array("ALL_LAYERS");
    for (auto* r : {&first, &second, &third})
        array.add(r);
    EXPECT_EQ(labels(array), (std::vector<std::string>{"2", "5a", "5b"}));
    array.remove(&second);
    // Removing an entry that is no longer there must leave the others alone.
    array.remove(&second);
    EXPECT_EQ(labels(array), (std::vector<std::string>{"5a", "5b"}));

    RenderableArray listener("ALL_LAYERS");
    chain[1]->addComponent(new MarkRenderable("sub"));
    pump();
    // The renderable sits on a child of the entity passed in, so the array has to search the whole
    // subtree.
    listener.onEntityAdded(root.get());
    EXPECT_EQ(labels(listener), (std::vector<std::string>{"sub"}));
    listener.onEntityRemoved(chain[1].get());
    EXPECT_TRUE(listener.getEntries().empty());
}

TEST_F(RenderablesTest, AttachingMarksCamerasAndCamerasStayOutOfTheArray) {
    auto camera = addCamera({"ALL_LAYERS"});
    EXPECT_EQ(Host::getCameras(), (std::vector<CameraComponent*>{camera.get()}));
    EXPECT_TRUE(graphics->getRenderables().getEntries().empty());
    // Rendering clears the dirty mark. It is repeated before each later change, so that a dirty
    // camera can only be the result of that change.
    camera->render(&context);
    EXPECT_FALSE(camera->isDirty());

    auto e = test::entity("sprite");
    lang::Ptr<MarkRenderable> r(new MarkRenderable("r"));
    e->addComponent(r.get());
    link(root.get(), e.get());
    EXPECT_EQ(labels(graphics->getRenderables()), (std::vector<std::string>{"r"}));
    EXPECT_TRUE(camera->isDirty());
    camera->render(&context);
    e->removeFromParent();
    pump();
    EXPECT_TRUE(camera->isDirty());
    EXPECT_TRUE(graphics->getRenderables().getEntries().empty());
    // Detached already: a second detach changes nothing.
    graphics->removeComponent(r.get());
    EXPECT_TRUE(graphics->getRenderables().getEntries().empty());

    camera->render(&context);
    // The renderable is detached by now, yet a change of its layer still has to mark the camera.
    r->layer.flags |= Property<lang::Identifier>::NOTIFY;
    r->layer.set(lang::Identifier("other"));
    EXPECT_TRUE(camera->isDirty());
}

TEST_F(RenderablesTest, ShaderNamesLoadFromTheEffectFolder) {
    MarkRenderable r("r");
    r.shader.flags |= Property<std::string>::NOTIFY;
    r.shader.set("glow");
    // The folder "fx", a slash and the name form the path; the context appends the flags, 0.
    EXPECT_EQ(context.requested, (std::vector<std::string>{"fx/glow 0"}));
    EXPECT_EQ(test::thrown([&] { r.shader.set("broken"); }), "bad effect");
    r.shader.set("");
    // Still one request: "broken" threw before it was recorded, and an empty name asks the context
    // for nothing.
    EXPECT_EQ(context.requested.size(), 1u);

    auto camera = addCamera({"ALL_LAYERS"});
    camera->shader.flags |= Property<std::string>::NOTIFY;
    EXPECT_EQ(test::thrown([&] { camera->shader.set("broken"); }), "bad effect");
    // A failed load leaves the camera without a shader, and a good name afterwards still works.
    EXPECT_EQ(camera->getShader(), nullptr);
    camera->shader.set("tint");
    EXPECT_NE(camera->getShader(), nullptr);
    camera->shader.set("");
    EXPECT_EQ(camera->getShader(), nullptr);
}

TEST_F(RenderablesTest, NewCameraDefaults) {
    CameraComponent camera;
    EXPECT_EQ(camera.depth.get(), -1.0f);
    EXPECT_EQ(camera.aspect.get(), 1.33f);
    EXPECT_EQ(camera.fov.get(), 60.0f);
    EXPECT_EQ(camera.front.get(), 0.5f);
    EXPECT_EQ(camera.back.get(), 100.0f);
    EXPECT_EQ(camera.projtm.get(), math::float4x4(1.0f));
    EXPECT_TRUE(camera.enabled.get());
    EXPECT_EQ(camera.getProjectionType(), CameraComponent::IDENTITY);
    std::vector<std::string> described;
    const util::JSON description = camera.describeProperties();
    for (const auto& m : description.getObject())
        described.push_back(m.key);
    // Only four of the nine class properties are described; the rest are reachable through
    // getClassProperties() alone.
    EXPECT_EQ(described, (std::vector<std::string>{"depth", "layers", "projectiontype", "shader"}));
    EXPECT_EQ(camera.getClassProperties().size(), 9u);
    EXPECT_EQ(camera.getClassProperties().at("layers").type, std::string("std::vector<lang::Identifier>"));
}

TEST_F(RenderablesTest, CameraDrawsItsLayersByZGreatestFirst) {
    // Labels are the index plus one, so 1 to 4 have z 0, 5, -1 and 5. Descending z gives 2 and 4,
    // which tie and stay in hierarchy order, then 1, then 3.
    const float zs[] = {0, 5, -1, 5};
    std::vector<lang::Ptr<Entity>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(test::entityAt(std::string("e").append(std::to_string(i)), 0, 0, zs[i]));
        holders.back()->addComponent(new MarkRenderable(std::to_string(i + 1)));
        link(root.get(), holders.back().get());
    }
    // The renderables are all on "default", so this camera has nothing to draw.
    auto other = addCamera({"hud"});
    auto camera = addCamera({"ALL_LAYERS"});
    journal().clear();
    camera->render(&context);
    EXPECT_EQ(journal(), (std::vector<std::string>{"draw 2", "draw 4", "draw 1", "draw 3"}));
    journal().clear();
    other->render(&context);
    EXPECT_TRUE(journal().empty());

    camera->enabled.set(false);
    context.calls.clear();
    camera->render(&context);
    // A disabled camera returns before touching the context, so not even the view is set.
    EXPECT_TRUE(context.calls.empty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(RenderablesTest, TranslatedCameraSetsTheInverseView) {
    auto camera = addCamera({"ALL_LAYERS"}, -1, test::entityAt("eye", 100, 50));
    context.calls.clear();
    camera->render(&context);
    // The view is set before the projection, and a camera with the default IDENTITY projection
    // resets it instead of setting a perspective.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"view", "identity"}));
    const math::float4x4& view = context.getView();
    // The view moves the world opposite to the camera: an eye at (100, 50) gives a translation of
    // (-100, -50), with the scale left at 1.
    EXPECT_FLOAT_EQ(view.m[0][3], -100.0f);
    EXPECT_FLOAT_EQ(view.m[1][3], -50.0f);
    EXPECT_FLOAT_EQ(view.m[0][0], 1.0f);
}

TEST_F(RenderablesTest, RenderHandlerDrawsCamerasByDepth) {
    std::vector<lang::Ptr<CameraComponent>> cameras;
    // Added out of order on purpose, since the Host's list has to be kept by ascending depth as
    // cameras join.
    for (float depth : {3.0f, -1.0f, 0.0f}) {
        cameras.push_back(addCamera({"ALL_LAYERS"}, depth));
        cameras.back()->depth.flags |= Property<float>::NOTIFY;
    }
    auto e = test::entity("thing");
    e->addComponent(new MarkRenderable("r"));
    link(root.get(), e.get());
    std::vector<float> order;
    for (CameraComponent* c : Host::getCameras())
        order.push_back(c->depth.get());
    EXPECT_EQ(order, (std::vector<float>{-1, 0, 3}));
    // Going from 3 to -5 makes this the lowest depth, so the notified change must move the camera
    // to the front of the list.
    cameras[0]->depth.set(-5);
    EXPECT_EQ(Host::getCameras().front(), cameras[0].get());

    // The handler table's render entry draws every camera.
    journal().clear();
    graphics->callEventHandlers(SystemComponent::renderEvent, static_cast<gr::Context*>(&context));
    // One renderable seen by three cameras gives three draws.
    EXPECT_EQ(journal().size(), 3u);

    // A copy, so the removals don't touch the Host's own list; the second one finds nothing and
    // changes nothing.
    std::vector<CameraComponent*> list = Host::getCameras();
    removeCamera(list, cameras[2].get());
    removeCamera(list, cameras[2].get());
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(RenderablesTest, CameraWithoutLayersRefusesActivation) {
    CameraComponent camera;
    EXPECT_EQ(test::thrown([&] { camera.activate(); }), "Camera layers not set");
    // The camera joins the list before its layers are checked, so it is still listed after the
    // throw. Without deactivate() the list would hold a pointer to this stack object past the end
    // of the test body.
    EXPECT_EQ(Host::getCameras(), (std::vector<CameraComponent*>{&camera}));
    camera.deactivate();
    EXPECT_TRUE(Host::getCameras().empty());
}

} // namespace
} // namespace game
