/*
 * Plays animations as tagged subtrees of one entity tree held by the host. load puts a tag entity
 * with its own camera under the root, and below it a "scene" entity filled from a document that
 * preLoad stored earlier. The other calls look up the scene or camera by tag and work on that. The
 * first load creates the root, and closing the last tag drops it again. update moves all tags
 * forward together, while draw renders one. The tag table and the replacement sprites are static,
 * so all instances share them.
 */
#include "flash/FlashAnimation.h"

#include "data/DataFiles.h"
#include "game/SpriteProvider.h"
#include "game/legacy/Animation.h"
#include "game/legacy/AnimationSystemComponent.h"
#include "game/legacy/CameraComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/ResourceScope.h"
#include "game/legacy/SpriteComponent.h"
#include "game/legacy/animation/Resource.h"
#include "game/legacy/animation/Timeline.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

using game::Entity;

// Tag to tag entity; the entity tree owns the entities, so an entry is only trusted while its entity
// is still a child of the root.
std::unordered_map<std::string, Entity*>& tagTable() {
    static std::unordered_map<std::string, Entity*> table;
    return table;
}

// Image name to the sprite shown in its place; the game's resources own the sprites.
std::unordered_map<std::string, game::Sprite*>& replacementSprites() {
    // Nothing in this file removes an entry, so a sprite put here has to stay alive for as long as
    // an animation may still show an image of that name.
    static std::unordered_map<std::string, game::Sprite*> table;
    return table;
}

void pumpEvents() {
    lang::event::EventProcessor::getDefault()->update(0);
}

// Compares addresses and never reads through the pointer, so it may be asked about an entity that
// no longer exists. A new entity can occupy an old address, which is why findEntity compares the
// name as well.
bool isChildOfRoot(const Entity* entity) {
    const Entity* root = game::Host::getRootEntity();
    for (const Entity* child = root ? root->getFirstChild() : nullptr; child; child = child->getNextSibling())
        if (child == entity) return true;
    return false;
}

// Returns the first component that is a C or derives from it. A null entity gives null, so a
// lookup such as findScene can be passed straight in.
template <class C> C* componentOf(const Entity* entity) {
    if (!entity) return nullptr;
    for (const auto& component : entity->getComponents())
        if (auto* found = dynamic_cast<C*>(component.get())) return found;
    return nullptr;
}

game::animation::Animation* actionsOf(const Entity* scene) {
    game::Animation* component = componentOf<game::Animation>(scene);
    return component ? &component->animation : nullptr;
}

// Puts every sprite below a tag on its camera's layer, so each animation is drawn by its own camera.
void onSpriteAdded(game::Component* component) {
    auto* sprite = dynamic_cast<game::SpriteComponent*>(component);
    if (!sprite) return;
    // The search starts at the sprite's own entity and ends at the nearest one with a camera, even
    // when that camera has no layers; cameras further up are not considered.
    for (Entity* e = sprite->getEntity(); e; e = e->getParent())
        if (auto* camera = componentOf<game::CameraComponent>(e)) {
            // The first layer is enough because load gives a camera exactly one, named after its
            // tag.
            if (!camera->layers.get().empty()) sprite->layer.set(camera->layers.get().front());
            return;
        }
}

void dropTree() {
    pumpEvents();
    if (game::Host::getRootEntity()) game::Host::setRootEntity(nullptr);
    pumpEvents();
    // The table holds plain pointers that keep nothing alive, so it is emptied together with the
    // tree.
    tagTable().clear();
}

} // namespace

void FlashAnimation::preLoad(const std::string& name, const std::string& file) {
    const lang::Ptr<io::InputStream> stream = openDataFile(file);
    // Animation files are always stored encrypted (when there is a key) and archived.
    std::shared_ptr<util::JSON> document = loadJSONDataFile(stream.get(), false);
    // Loading the same name again replaces the document for later loads; scenes already built from
    // the old one stay as they are.
    preloaded[name] = std::move(*document);
}

void FlashAnimation::load(const std::string& tag, const std::string& preloadName, gr::Context* gameContext,
                          game::SpriteProvider* resources) {
    // draw uses the context of the latest load, whichever tag that load was for.
    context = gameContext;
    // Set before the document is read. The Resource object is shared, so the provider of the
    // latest load replaces the one from earlier loads.
    game::animation::Resource::get().setSpriteProvider(resources);
    Entity* root = game::Host::getRootEntity();
    // Runs for the first load and again after the last tag was closed. The scope and its two
    // systems have to be in place before a scene is filled, and later loads reuse them along with
    // the host context set here.
    if (!root) {
        lang::Ptr<Entity> created(new Entity("root"));
        game::Host::setRootEntity(created.get());
        root = created.get();
        game::Host::setContext(gameContext);
        lang::Ptr<game::ResourceScope> scope(new game::ResourceScope);
        root->addComponent(scope.get());
        scope->getOrCreateSystem(game::GraphicsSystemComponent::TYPE_NAME);
        scope->getOrCreateSystem(game::AnimationSystemComponent::TYPE_NAME);
    }
    // A tag names one animation at a time. The old one goes before the new document is read, so if
    // that document is refused the old animation is not brought back.
    if (Entity* old = findEntity(tag)) old->removeFromParent();

    lang::Ptr<Entity> tagEntity(new Entity(tag));
    root->addChild(tagEntity.get());
    tagTable()[tag] = tagEntity.get();

    lang::Ptr<game::CameraComponent> camera(new game::CameraComponent);
    // This is the layer onSpriteAdded gives to the sprites below the tag, which ties them to this
    // camera.
    camera->layers.set({lang::Identifier(tag)});
    camera->shader.flags |= game::Property<std::string>::NOTIFY;
    camera->shader.notifyChanged(camera->shader.get());
    tagEntity->addComponent(camera.get());

    lang::Ptr<Entity> scene(new Entity("scene"));
    tagEntity->addChild(scene.get());
    // The handler has to be registered before loadFromJSON adds the sprites, or they would never
    // be moved to the camera's layer. For the same reason the scene already hangs below the tag
    // entity and its camera, because the handler finds the camera by walking up the parents.
    scene->getEventComponent()
        ->getComponentAddedHandlers(game::SpriteComponent::TYPE_NAME, "")
        .emplace_back(&onSpriteAdded);
    // The document is copied: the reader must not change the preloaded one.
    const util::JSON document = preloaded[preloadName];
    try {
        scene->loadFromJSON(document);
    } catch (...) {
        // A document the reader refuses leaves no half-built tag behind.
        tagEntity->removeFromParent();
        pumpEvents();
        tagTable().erase(tag);
        // When this was the only tag, the root goes as well, so a failed first load leaves the
        // host without a tree, just as it was before.
        if (!root->getFirstChild()) game::Host::setRootEntity(nullptr);
        pumpEvents();
        throw;
    }
    pumpEvents();
    if (auto* component = componentOf<game::Animation>(scene.get()))
        component->addApplyHandler("default", "alpha", game::animation::ApplyDelegate(&ignoreApply));
}

void FlashAnimation::close(const std::string& tag) {
    Entity* entity = findEntity(tag);
    if (!entity) {
        KESTRA_LOG("", lang::log::ERROR, "FlashAnimation::close( %s ) - Tag '%s' doesn't exist.", tag.c_str(),
                   tag.c_str());
        return;
    }
    entity->removeFromParent();
    pumpEvents();
    Entity* root = game::Host::getRootEntity();
    // The root lives only as long as it has tags. The next load then builds a new one with its
    // scope and systems.
    if (root && !root->getFirstChild()) game::Host::setRootEntity(nullptr);
    pumpEvents();
    tagTable().erase(tag);
}

void FlashAnimation::closeAll() {
    // The actions are reached through the tree, so they have to be reset before it is dropped.
    // Preloaded documents and replacement sprites survive, and load can be called again without
    // another preLoad.
    stopAll();
    dropTree();
}

// Starts an action and returns the time left until its end, or 0 when there is no tree or the tag
// has no animation. An invalid mode is logged, but the action still runs and its time is returned.
float FlashAnimation::start(const std::string& tag, const std::string& action, const std::string& mode) {
    if (!game::Host::getRootEntity()) {
        KESTRA_LOG("", lang::log::ERROR, "FlashAnimation::play( %s, %s ) - No flash animations loaded.",
                   tag.c_str(), action.c_str());
        return 0;
    }
    game::Animation* component = componentOf<game::Animation>(findScene(tag));
    if (!component) {
        KESTRA_LOG("", lang::log::ERROR, "FlashAnimation::play( %s, %s ) - Tag '%s' doesn't exist.",
                   tag.c_str(), action.c_str(), tag.c_str());
        return 0;
    }
    game::animation::Animation& actions = component->animation;
    game::animation::Control* control = actions.start(action, game::animation::START_TO_END);
    // An action that can't be started is added by name with a null second argument and started
    // once more. Everything below relies on this second start returning a control.
    if (!control) {
        actions.addAction(action, nullptr);
        control = actions.start(action, game::animation::START_TO_END);
    }
    // The tiny step and the refresh apply the opening state at once, so a draw before the next
    // update doesn't show the previous pose.
    actions.update(0.0001f);
    actions.updateTargets(game::animation::APPLY_REFRESH);
    if (mode.empty() || mode == "repeat") {
        // Repeating means setting the time back to 0 at each end. An empty mode counts as
        // "repeat".
        control->onFinished = +[](int, game::animation::Control* c) { c->setTime(0); };
    } else if (mode == "once") {
        control->onFinished = +[](int, game::animation::Control* c) { c->state = game::animation::FINISHED; };
    } else {
        KESTRA_LOG("", lang::log::ERROR, "FlashAnimation::play( %s, %s ) - Invalid playback mode '%s'.",
                   tag.c_str(), action.c_str(), mode.c_str());
        // Clears a handler that an earlier start may have left on this control, so an old mode
        // isn't carried over.
        control->onFinished = {};
    }
    return control->getLength() - control->time;
}

void FlashAnimation::stop(const std::string& tag, const std::string& action) {
    if (!game::Host::getRootEntity()) return;
    game::animation::Animation* actions = actionsOf(findScene(tag));
    if (!actions) return;
    // An empty action name resets all actions of the tag; otherwise just the named one is stopped.
    if (!action.empty())
        actions->stop(action);
    else
        actions->reset();
}

void FlashAnimation::stopAll() {
    const Entity* root = game::Host::getRootEntity();
    for (Entity* tagEntity = root ? root->getFirstChild() : nullptr; tagEntity;
         tagEntity = tagEntity->getNextSibling())
        if (game::animation::Animation* actions = actionsOf(tagEntity->find("scene"))) actions->reset();
}

void FlashAnimation::seek(const std::string& tag, float step) {
    game::Animation* component = componentOf<game::Animation>(findScene(tag));
    if (!component) return;
    // The step is relative to the current time, not a position: 0.5 moves this tag on by 0.5 and
    // leaves the others alone. The refresh then applies the result without waiting for update.
    component->update(step);
    component->animation.updateTargets(game::animation::APPLY_REFRESH);
}

void FlashAnimation::update(float step) {
    pumpEvents();
    // The systems belong to the host and not to a tag, so one call per frame serves every loaded
    // animation; calling it once per tag would run them too fast.
    for (const auto& [name, system] : game::Host::getSystems())
        if (system) system->callEventHandlers(game::SystemComponent::updateEvent, step);
}

void FlashAnimation::draw(const std::string& tag) {
    game::CameraComponent* camera = findCamera(tag);
    if (!camera) {
        KESTRA_LOG("", lang::log::ERROR,
                   "FlashAnimation::draw( %s ) - FlashAnimation '%s' doesn't have camera.", tag.c_str(),
                   tag.c_str());
        return;
    }
    // The host's context dates from the load that created the root, so it serves only as a
    // fallback.
    gr::Context* target = context ? context : game::Host::getContext();
    if (target) camera->render(target);
}

void FlashAnimation::pauseToLast(const std::string& tag) {
    if (!game::Host::getRootEntity()) return;
    game::animation::Animation* actions = actionsOf(findScene(tag));
    // Calling back() on an empty list is undefined, so a tag with nothing active has to leave
    // here.
    if (!actions || actions->activeActions.empty()) return;
    game::animation::Control* last = actions->activeActions.back().get();
    // Halts just short of the end, so an action of length 2 rests at 1.9 and doesn't reach the
    // point where onFinished would rewind or finish it.
    last->setTime(last->getLength() - 0.1f);
    last->state = game::animation::STOPPED;
}

void FlashAnimation::setSpeed(const std::string& tag, float speed) {
    game::animation::Animation* actions = actionsOf(findScene(tag));
    if (!actions || actions->activeActions.empty()) return;
    // Changes the control at the back of the active list, not the tag as a whole. With nothing
    // active the value is dropped and not remembered, so start has to come first.
    actions->activeActions.back()->speed = speed;
}

void FlashAnimation::replaceImage(const std::string& tag, const std::string& imageName,
                                  game::Sprite* sprite) {
    // The table is keyed by image name alone, so a second call for the same name changes the
    // sprite for every tag that has a handler for it. The handler below is added to this tag's
    // scene only, and a scene that is loaded again needs a new call.
    replacementSprites()[imageName] = sprite;
    if (auto* component = componentOf<game::Animation>(findScene(tag)))
        component->addApplyHandler(imageName, "sprite", game::animation::ApplyDelegate(&applySprite));
}

void FlashAnimation::applySprite(int reason, Entity* entity, game::animation::StateBase* state) {
    // Other reasons leave the sprite untouched; on these three the replacement is set again over
    // whatever the entity shows.
    if (reason != game::animation::APPLY_STARTED && reason != game::animation::APPLY_TIME_SET &&
        reason != game::animation::APPLY_REFRESH)
        return;
    if (!entity || !state || std::strcmp(state->getType(), "DiscreteSprite") != 0) return;
    auto* sprite = componentOf<game::SpriteComponent>(entity);
    if (!sprite) return;
    // The entity's name is the key, so replaceImage has to be given exactly that name.
    const auto found = replacementSprites().find(entity->getName());
    if (found != replacementSprites().end()) sprite->setSprite(found->second);
}

// Does nothing on purpose: it is the handler load registers for the alpha of "default".
void FlashAnimation::ignoreApply(int, Entity*, game::animation::StateBase*) {}

void FlashAnimation::setAnimationParameters(const std::string& tag, float x, float y, float angle,
                                            float scaleX, float scaleY) {
    Entity* scene = findScene(tag);
    if (!scene) {
        KESTRA_LOG("", lang::log::ERROR,
                   "FlashAnimation::setAnimationParameters(...) - Scene for tag '%s' doesn't exist.",
                   tag.c_str());
        return;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    // Overwrites the whole transform with rotation times scale, the angle being in radians. Each
    // scale multiplies one column: a quarter turn with scales 2 and 3 gives the rows (0, -3) and
    // (2, 0), apart from rounding.
    scene->setTransform(math::Transform::flat(c * scaleX, -s * scaleY, s * scaleX, c * scaleY, x, y));
}

void FlashAnimation::setTranslation(const std::string& tag, float x, float y) {
    Entity* scene = findScene(tag);
    if (!scene) {
        KESTRA_LOG("", lang::log::ERROR,
                   "FlashAnimation::setTranslation( %s, %f, %f ) - Scene for tag '%s' doesn't exist.",
                   tag.c_str(), double(x), double(y), tag.c_str());
        return;
    }
    math::Transform t = scene->getTransform();
    // Only x and y in the last column change, so rotation, scale and the remaining entries are
    // kept.
    t.matrix.m[0][3] = x;
    t.matrix.m[1][3] = y;
    scene->setTransform(t);
}

void FlashAnimation::setRotation(const std::string& tag, float angle) {
    Entity* scene = findScene(tag);
    if (!scene) {
        KESTRA_LOG("", lang::log::ERROR,
                   "FlashAnimation::setRotation( %s, %f ) - Scene for tag '%s' doesn't exist.", tag.c_str(),
                   double(angle), tag.c_str());
        return;
    }
    math::Transform t = scene->getTransform();
    const float c = std::cos(angle), s = std::sin(angle);
    // Writes a pure rotation over the 2x2 part, which resets any scale to 1. To have both, call
    // setScale after this.
    t.matrix.m[0][0] = c;
    t.matrix.m[0][1] = -s;
    t.matrix.m[1][0] = s;
    t.matrix.m[1][1] = c;
    scene->setTransform(t);
}

void FlashAnimation::setScale(const std::string& tag, float scaleX, float scaleY) {
    Entity* scene = findScene(tag);
    if (!scene) {
        KESTRA_LOG("", lang::log::ERROR,
                   "FlashAnimation::setScale( %s, %f, %f ) - Scene for tag '%s' doesn't exist.", tag.c_str(),
                   double(scaleX), double(scaleY), tag.c_str());
        return;
    }
    math::Transform t = scene->getTransform();
    const float columnScale[2] = {scaleX, scaleY};
    for (int column = 0; column < 2; ++column) {
        // The length of a column is its present scale. Dividing by it makes the new scale
        // absolute, so repeated calls don't multiply up, and the rotation is kept: column (0, 2)
        // with scale 3 has factor 1.5 and becomes (0, 3). A column once scaled to 0 stays 0 until
        // setRotation or setAnimationParameters writes it anew.
        const float length = std::hypot(t.matrix.m[0][column], t.matrix.m[1][column]);
        // A degenerate column has no direction to keep.
        const float factor = length < 0x1p-126f ? 0.0f : columnScale[column] / length;
        t.matrix.m[0][column] *= factor;
        t.matrix.m[1][column] *= factor;
    }
    scene->setTransform(t);
}

void FlashAnimation::setShader(const std::string& tag, const std::string& effectName) {
    if (game::CameraComponent* camera = findCamera(tag)) camera->shader.set(effectName);
}

Entity* FlashAnimation::findEntity(const std::string& tag) const {
    const Entity* root = game::Host::getRootEntity();
    if (!root) return nullptr;
    const auto entry = tagTable().find(tag);
    // Compared before it is read: an entry whose entity left the tree is never dereferenced.
    if (entry != tagTable().end() && isChildOfRoot(entry->second) && entry->second->getName() == tag)
        return entry->second;
    // The table is just a shortcut; when its entry is missing or stale, the children of the root
    // are searched by name.
    for (Entity* child = root->getFirstChild(); child; child = child->getNextSibling())
        if (child->getName() == tag) return child;
    return nullptr;
}

Entity* FlashAnimation::findScene(const std::string& tag) const {
    Entity* entity = findEntity(tag);
    if (!entity) {
        KESTRA_LOG("", lang::log::ERROR, "FlashAnimation::findScene( %s ) - Tag '%s' doesn't exist.",
                   tag.c_str(), tag.c_str());
        return nullptr;
    }
    // Looks at direct children only, which is where load puts the scene.
    for (Entity* child = entity->getFirstChild(); child; child = child->getNextSibling())
        if (child->getName() == "scene") return child;
    return nullptr;
}

game::CameraComponent* FlashAnimation::findCamera(const std::string& tag) const {
    Entity* entity = findEntity(tag);
    if (!entity) {
        KESTRA_LOG("", lang::log::ERROR, "FlashAnimation::draw( %s ) - Tag '%s' doesn't exist.", tag.c_str(),
                   tag.c_str());
        return nullptr;
    }
    // The camera sits on the tag entity itself, not on the scene below it.
    return componentOf<game::CameraComponent>(entity);
}
