/*
 * Drives one entity from the timelines filed under its name. startControl turns those timelines
 * into states and groups them into bindings, one per usage; apply updates the last state of a
 * binding and hands it to the delegate; stopControl takes a control's states out again. The static
 * functions at the end are the default delegates, which write the value to the transform or the
 * sprite component, or run a callback. The states belong to the Control, so the bindings must let
 * go of them before it deletes them.
 */
#include "game/legacy/animation/EntityTarget.h"

#include "game/legacy/Entity.h"
#include "game/legacy/SpriteComponent.h"
#include "game/legacy/animation/Control.h"
#include "game/legacy/animation/Timeline.h"
#include "lang/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace game::animation {

namespace {

// Works on a copy and writes it back through setTransform. The matrix is indexed by row and then
// column: columns 0 and 1 hold the x and y axes, column 3 the translation.
template <class F> void editTransform(game::Entity* entity, F&& edit) {
    math::Transform transform = entity->getTransform();
    edit(transform.matrix.m);
    entity->setTransform(transform);
}

float columnLength(const float (*m)[4], int column) {
    return std::sqrt(m[0][column] * m[0][column] + m[1][column] * m[1][column]);
}

} // namespace

// The name is copied so that the target can still be found when it has no entity. The default
// handler list is only borrowed and must outlive the target.
EntityTarget::EntityTarget(game::Entity* entity, const std::vector<ApplyHandler>* defaultHandlers)
    : name(entity ? entity->getName() : std::string()), entity(entity), defaultHandlers(defaultHandlers) {}

void EntityTarget::startControl(Control* control) {
    const size_t clipCount = control->clips.size();
    for (size_t c = 0; c < clipCount; ++c) {
        lang::Ptr<Clip> clip = control->clips[c];
        const auto* timelines = clip->findTimelines(entity ? entity->getName() : name);
        if (!timelines) continue;
        const size_t count = timelines->size();
        for (size_t i = 0; i < count; ++i)
            if (TimelineBase* timeline = (*timelines)[i].get()) addCallbackState(control, timeline);
    }
}

void EntityTarget::addCallbackState(Control* control, TimelineBase* timeline) {
    const std::string& usage = timeline->usage;
    // Calling back() relies on bindings never being left empty: one is created only when its first
    // state is ready, and stopControl removes it when its last state goes.
    auto binding = std::find_if(bindings.begin(), bindings.end(),
                                [&](const Binding& b) { return b.states.back()->getUsage() == usage; });
    ApplyDelegate delegate = findApplyHandler(usage);
    if (delegate.empty()) {
        if (binding != bindings.end()) {
            for (StateBase* state : std::vector<StateBase*>(binding->states))
                control->removeState(this, state->getTimeline());
            bindings.erase(binding);
        }
        KESTRA_LOG("animation", lang::log::WARNING,
                   "EntityTarget::startControl( '%s' ) - No ApplyDelegate found for usage '%s'.",
                   control->name.c_str(), usage.c_str());
        return;
    }
    // Made before the binding so that a failed state leaves no empty binding behind.
    StateBase* state = control->addState(this, timeline);
    if (!state) return;
    if (binding == bindings.end()) {
        bindings.emplace_back();
        binding = bindings.end() - 1;
    }
    binding->delegate = delegate;
    // A static timeline is left out of the per-frame pass and is applied only for the other
    // reasons.
    binding->changing = !timeline->isStatic();
    auto& states = binding->states;
    // The state started last wins, and a restarted one moves to the end instead of appearing
    // twice: with states A and B, starting A again gives B, A.
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    states.push_back(state);
}

ApplyDelegate EntityTarget::findApplyHandler(const std::string& usage) const {
    // The target's own handlers take precedence over the shared defaults. An empty delegate tells
    // the caller that neither list has the usage.
    for (const auto& handler : handlers)
        if (handler.usage == usage) return handler.delegate;
    if (defaultHandlers)
        for (const auto& handler : *defaultHandlers)
            if (handler.usage == usage) return handler.delegate;
    KESTRA_LOG("", lang::log::WARNING,
               "EntityTarget::findApplyHandler( '%s' ) - No apply handler found for usage '%s'.",
               usage.c_str(), usage.c_str());
    return {};
}

void EntityTarget::stopControl(Control* control) {
    const auto* found = control->findStates(this);
    if (!found) return;
    const std::vector<StateBase*> states(*found);
    for (StateBase* state : states) {
        for (size_t b = 0; b < bindings.size();) {
            auto& list = bindings[b].states;
            list.erase(std::remove(list.begin(), list.end(), state), list.end());
            if (list.empty()) {
                // The last binding fills the gap, and b stays put so that the moved one is
                // examined too. With three bindings and the first emptied, the third lands in slot
                // 0 and is checked next. The test avoids moving an element onto itself.
                if (b + 1 != bindings.size()) bindings[b] = std::move(bindings.back());
                bindings.pop_back();
                continue;
            }
            ++b;
        }
    }
}

void EntityTarget::apply(int reason) {
    if (!entity) return;
    const size_t count = bindings.size();
    // A delegate can run a callback that starts or stops actions. Bindings added meanwhile wait
    // for the next apply, and the second condition ends the loop if the list has shrunk.
    for (size_t b = 0; b < count && b < bindings.size(); ++b) {
        Binding& binding = bindings[b];
        if (binding.states.empty()) continue;
        StateBase* top = binding.states.back();
        if (reason == APPLY_FRAME) {
            // On a frame, the delegate runs only if update() returns true.
            if (binding.changing && top->update()) binding.delegate(reason, entity, top);
            continue;
        }
        // For other reasons the delegate runs whatever update() returns, so that a newly set
        // entity, for example, receives values that have not changed.
        if (binding.changing) top->update();
        binding.delegate(reason, entity, top);
    }
}

void EntityTarget::setEntity(game::Entity* newEntity) {
    if (newEntity == entity) return;
    entity = newEntity;
    // Without an entity the old name remains, and apply does nothing until a new one is set.
    if (!entity) return;
    name = entity->getName();
    apply(APPLY_REFRESH);
}

void EntityTarget::setApplyHandler(const std::string& usage, const ApplyDelegate& delegate) {
    auto handler = std::find_if(handlers.begin(), handlers.end(),
                                [&](const ApplyHandler& h) { return h.usage == usage; });
    if (handler != handlers.end())
        handler->delegate = delegate;
    else
        handlers.push_back({usage, delegate});
    apply(APPLY_REFRESH);
}

// Entries are appended without a check for duplicates. As lookup takes the first match, an earlier
// entry of the same usage in the list keeps priority.
void EntityTarget::addDefaultApplyHandlers(std::vector<ApplyHandler>& list) {
    list.push_back({"translation", ApplyDelegate(&applyTranslation)});
    list.push_back({"rotation", ApplyDelegate(&applyRotation)});
    list.push_back({"scale", ApplyDelegate(&applyScale)});
    list.push_back({"sprite", ApplyDelegate(&handleApplySprite)});
    list.push_back({"event", ApplyDelegate(&applyEvent)});
}

void EntityTarget::applyTranslation(int, game::Entity* entity, StateBase* state) {
    const math::float2* value = state->valueAs<math::float2>();
    if (!value) return;
    editTransform(entity, [&](float(*m)[4]) {
        m[0][3] = value->x;
        m[1][3] = value->y;
    });
}

void EntityTarget::applyRotation(int, game::Entity* entity, StateBase* state) {
    const float* angle = state->valueAs<float>();
    if (!angle) return;
    // The rotation keeps the lengths of both axes, so a scale stays.
    editTransform(entity, [&](float(*m)[4]) {
        // Both lengths must be read before the columns are overwritten. With lengths 2 and 1 and
        // an angle of pi/2, the x axis becomes (0, 2) and the y axis (-1, 0).
        const float sx = columnLength(m, 0), sy = columnLength(m, 1);
        const float c = std::cos(*angle), s = std::sin(*angle);
        m[0][0] = c * sx;
        m[1][0] = s * sx;
        m[0][1] = -s * sy;
        m[1][1] = c * sy;
    });
}

void EntityTarget::applyScale(int, game::Entity* entity, StateBase* state) {
    const math::float2* scale = state->valueAs<math::float2>();
    if (!scale) return;
    editTransform(entity, [&](float(*m)[4]) {
        // Reducing the axes to unit length makes the scale absolute, so applying it every frame
        // does not accumulate: an x axis of (0, 2) with a scale of 3 becomes (0, 3).
        math::float2 x = math::normalize(math::float2(m[0][0], m[1][0]));
        math::float2 y = math::normalize(math::float2(m[0][1], m[1][1]));
        // An axis scaled to zero has lost its direction: take it square to the other axis, or the
        // untransformed one, so that a later scale brings it back.
        const bool lostX = x == math::float2(0, 0), lostY = y == math::float2(0, 0);
        // The x axis is settled first because the next line derives y from it. With y at (-1, 0),
        // a lost x becomes (0, 1); with both lost, the result is (1, 0) and (0, 1).
        if (lostX) x = lostY ? math::float2(1, 0) : math::float2(y.y, -y.x);
        if (lostY) y = math::float2(-x.y, x.x);
        m[0][0] = x.x * scale->x;
        m[1][0] = x.y * scale->x;
        m[0][1] = y.x * scale->y;
        m[1][1] = y.y * scale->y;
    });
}

void EntityTarget::handleApplySprite(int, game::Entity* entity, StateBase* state) {
    const char* type = state->getType();
    if (std::strcmp(type, "DiscreteSprite") != 0 && std::strcmp(type, "StaticSprite") != 0) {
        KESTRA_LOG("animation", lang::log::WARNING,
                   "Usage 'sprite' of timeline type 'DiscreteInt' is no longer supported\n");
        return;
    }
    game::Sprite* const* sprite = state->valueAs<game::Sprite*>();
    // This tests for a missing value. A value that is itself a null sprite is still passed on to
    // the component.
    if (!sprite) return;
    for (const auto& component : entity->getComponents()) {
        // The matching type name is what permits the static_cast. Only the first such component
        // receives the sprite.
        if (std::strcmp(component->getTypeName(), game::SpriteComponent::TYPE_NAME) == 0) {
            static_cast<game::SpriteComponent*>(component.get())->setSprite(*sprite);
            return;
        }
    }
}

void EntityTarget::applyEvent(int, game::Entity* entity, StateBase* state) {
    if (auto* callback = dynamic_cast<CallbackState*>(state))
        if (callback->getCallback()) callback->getCallback()(entity, state);
}

} // namespace game::animation
