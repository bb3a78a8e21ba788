/*
 * Holds the JavaScript that gives ad pages their native interface. In both scripts a page's call
 * becomes a js-call: address, loaded through an iframe that is added to the document and removed
 * at once, so native code receives requests as page loads. The second script also has a way back:
 * native code calls window.mraidbridge to update the script's state, and page listeners hear of
 * it. Each script runs inside its own function, so only the objects hung on window are visible to
 * the page.
 */
#include "veltra/ads/linux/AdPageScripts.h"

namespace nbx::ads {

// Builds the Veltra.Brellow.Ads path one level at a time, keeping objects the page already has.
// Null is tested apart because typeof null is also 'object'. The request travels wholly in the
// iframe's address, which is why the frame can go right after it is attached;
// document.documentElement must exist by then. Arguments are percent-encoded so that an & or =
// inside a value cannot split the query: trackClick('a b&c') asks for
// js-call:track?type=click&id=a%20b%26c. Null and undefined become empty values, while 0 is still
// sent as "0". Nothing is returned to the page.
const char* const AD_BINDINGS_SCRIPT = R"JS((function () {
  if (typeof window.Veltra !== 'object' || window.Veltra === null) { window.Veltra = {}; }
  var V = window.Veltra;
  if (typeof V.Platform !== 'object' || V.Platform === null) { V.Platform = {}; }
  if (typeof V.Platform.WebView !== 'object' || V.Platform.WebView === null) { V.Platform.WebView = {}; }
  if (typeof V.Brellow !== 'object' || V.Brellow === null) { V.Brellow = {}; }
  if (typeof V.Brellow.Ads !== 'object' || V.Brellow.Ads === null) { V.Brellow.Ads = {}; }
  function callNativeFunction(message) {
    var iframe = document.createElement('IFRAME');
    iframe.setAttribute('src', 'js-call:' + message);
    document.documentElement.appendChild(iframe);
    iframe.parentNode.removeChild(iframe);
    iframe = null;
  }
  function enc(value) { return encodeURIComponent(value === undefined || value === null ? '' : String(value)); }
  var ads = V.Brellow.Ads;
  ads.trackImpression = function (adId) { callNativeFunction('track?type=impression&id=' + enc(adId)); };
  ads.trackClick = function (linkId) { callNativeFunction('track?type=click&id=' + enc(linkId)); };
  ads.trackCustom = function (customId) { callNativeFunction('track?type=custom&id=' + enc(customId)); };
  ads.playVideo = function (videoUrl, videoId, link, linkId) {
    callNativeFunction('playVideo?url=' + enc(videoUrl) + '&id=' + enc(videoId) + '&link=' + enc(link) +
                       '&linkId=' + enc(linkId));
  };
})();
)JS";

// A second run returns early, keeping listeners and state. Page calls don't change state
// themselves: expand() only sends a request, and state moves when native code calls
// fireChangeEvent, which ignores unknown names. Going from loading to default sends no
// stateChange; fireReadyEvent announces readiness. The first currentPosition also becomes
// defaultPosition. A new maxSize replaces the expand size until the page sets a width or height.
// Listeners are keyed by their source text, so adding one twice keeps one. resize() needs an
// accepted setResizeProperties first; a width of 40 is below the minimum of 50, so it raises an
// error and copies nothing.
const char* const MRAID_SCRIPT = R"JS((function () {
  if (window.mraid && window.mraidbridge) { return; }
  var state = 'loading';
  var viewable = false;
  var placementType = 'unknown';
  var expandProperties = { width: -1, height: -1, useCustomClose: false, isModal: true };
  var expandSizeSetByPage = false;
  var useCustomCloseSetByPage = false;
  var resizeProperties = { width: -1, height: -1, offsetX: -1, offsetY: -1,
                           customClosePosition: 'top-right', allowOffscreen: true };
  var resizePropertiesSet = false;
  var orientationProperties = { allowOrientationChange: false, forceOrientation: 'none' };
  var currentPosition = { x: 0, y: 0, width: 0, height: 0 };
  var defaultPosition = {};
  var screenSize = { width: -1, height: -1 };
  var maxSize = { width: 0, height: 0 };
  var supportFlags = {};
  var listeners = {};

  var EVENTS = { ERROR: 'error', READY: 'ready', VIEWABLECHANGE: 'viewableChange',
                 STATECHANGE: 'stateChange', SIZECHANGE: 'sizeChange' };

  function broadcast(event) {
    var set = listeners[event];
    if (!set) { return; }
    var args = Array.prototype.slice.call(arguments, 1);
    try {
      for (var key in set) {
        if (Object.prototype.hasOwnProperty.call(set, key)) { set[key].apply(window, args); }
      }
    } catch (e) {
    }
  }
  function raise(message, action) { broadcast(EVENTS.ERROR, message, action); }
  function copy(from, to) {
    for (var key in from) {
      if (Object.prototype.hasOwnProperty.call(from, key)) { to[key] = from[key]; }
    }
  }
  function isNumberAtLeast(min) {
    return function (v) { return typeof v === 'number' && !isNaN(v) && v >= min; };
  }
  function isNumber(v) { return typeof v === 'number' && !isNaN(v); }
  function isBool(v) { return v === true || v === false; }
  function isString(v) { return typeof v === 'string'; }
  var expandRules = { width: isNumberAtLeast(0), height: isNumberAtLeast(0), useCustomClose: isBool, isModal: isBool };
  var resizeRules = { width: isNumberAtLeast(50), height: isNumberAtLeast(50), offsetX: isNumber, offsetY: isNumber,
                      allowOffscreen: isBool, customClosePosition: isString };
  function validate(properties, rules, action) {
    if (typeof properties !== 'object' || properties === null) { return false; }
    for (var name in properties) {
      if (!Object.prototype.hasOwnProperty.call(properties, name)) { continue; }
      var rule = rules[name];
      if (!rule) { raise('Invalid property specified - ' + name + '.', action); return false; }
      if (!rule(properties[name])) {
        raise('Value of property ' + name + '<' + properties[name] + '> is not valid type.', action);
        return false;
      }
    }
    return true;
  }
  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function enc(value) { return encodeURIComponent(value === undefined || value === null ? '' : String(value)); }

  var changeHandlers = {
    state: function (value) {
      var previous = state;
      state = value;
      if (value === 'default' && previous === 'loading') { return; }
      broadcast(EVENTS.STATECHANGE, state);
    },
    viewable: function (value) { viewable = value; broadcast(EVENTS.VIEWABLECHANGE, viewable); },
    expandProperties: function (value) { copy(value, expandProperties); },
    placementType: function (value) { placementType = value; },
    screenSize: function (value) { copy(value, screenSize); },
    currentPosition: function (value) {
      copy(value, currentPosition);
      if (defaultPosition.width === undefined) { copy(value, defaultPosition); }
      broadcast(EVENTS.SIZECHANGE, currentPosition.width, currentPosition.height);
    },
    maxSize: function (value) {
      copy(value, maxSize);
      if (!expandSizeSetByPage) { expandProperties.width = maxSize.width; expandProperties.height = maxSize.height; }
    },
    support: function (value) { copy(value, supportFlags); }
  };

  var bridge = {
    callNative: function (command) {
      var iframe = document.createElement('IFRAME');
      iframe.setAttribute('src', 'js-call:' + command);
      document.documentElement.appendChild(iframe);
      iframe.parentNode.removeChild(iframe);
      iframe = null;
    },
    close: function () { bridge.callNative('close'); },
    expand: function (url, properties) {
      bridge.callNative('expand?url=' + enc(url) + '&width=' + enc(properties.width) + '&height=' +
                        enc(properties.height) + '&useCustomClose=' + enc(properties.useCustomClose));
    },
    open: function (url) { bridge.callNative('open?url=' + enc(url)); },
    playVideo: function (url) { bridge.callNative('playVideo?url=' + enc(url)); },
    useCustomClose: function (flag) { bridge.callNative('useCustomClose?useCustomClose=' + enc(flag)); },
    resize: function (p) {
      bridge.callNative('resize?width=' + enc(p.width) + '&height=' + enc(p.height) + '&offsetX=' + enc(p.offsetX) +
                        '&offsetY=' + enc(p.offsetY) + '&customClosePosition=' + enc(p.customClosePosition) +
                        '&allowOffscreen=' + enc(p.allowOffscreen));
    },
    fireReadyEvent: function () { broadcast(EVENTS.READY); },
    fireErrorEvent: function (message, action) { broadcast(EVENTS.ERROR, message, action); },
    fireChangeEvent: function (object) {
      for (var name in object) {
        if (has(object, name) && has(changeHandlers, name)) { changeHandlers[name](object[name]); }
      }
    }
  };

  var mraid = {
    VERSION: '2.0',
    STATES: { LOADING: 'loading', DEFAULT: 'default', RESIZED: 'resized', EXPANDED: 'expanded', HIDDEN: 'hidden' },
    EVENTS: EVENTS,
    CLOSE_BUTTON_POSITION: { TOPLEFT: 'top-left', TOPRIGHT: 'top-right', CENTER: 'center',
                             BOTTOMLEFT: 'bottom-left', BOTTOMRIGHT: 'bottom-right',
                             TOPCENTER: 'top-center', BOTTOMCENTER: 'bottom-center' },
    addEventListener: function (event, listener) {
      if (!event || !listener) { raise('Both event and listener are required.', 'addEventListener'); return; }
      var known = false;
      for (var k in EVENTS) { if (has(EVENTS, k) && EVENTS[k] === event) { known = true; } }
      if (!known) { raise('Unknown event: ' + event, 'addEventListener'); return; }
      if (!listeners[event]) { listeners[event] = {}; }
      listeners[event][String(listener)] = listener;
    },
    removeEventListener: function (event, listener) {
      if (!event) { raise('Must specify an event.', 'removeEventListener'); return; }
      if (listener) {
        if (!listeners[event]) {
          raise('No listeners currently registered for event', 'removeEventListener');
          return;
        }
        delete listeners[event][String(listener)];
        var empty = true;
        for (var k in listeners[event]) { if (has(listeners[event], k)) { empty = false; } }
        if (empty) { delete listeners[event]; }
      } else {
        delete listeners[event];
      }
    },
    close: function () {
      if (state === 'hidden') { raise('Ad is already hidden', 'close'); return; }
      bridge.close();
    },
    expand: function (url) {
      if (state === 'expanded') { raise('Ad is already expanded', 'expand'); return; }
      bridge.expand(url, expandProperties);
    },
    open: function (url) {
      if (!url) { raise('URL is required.', 'open'); return; }
      bridge.open(url);
    },
    playVideo: function (url) { bridge.playVideo(url); },
    resize: function () {
      if (state === 'expanded') { raise('Ad is in expanded state', 'resize'); return; }
      if (!resizePropertiesSet) { raise('Resize properties are not set', 'resize'); return; }
      bridge.resize(resizeProperties);
    },
    useCustomClose: function (flag) {
      expandProperties.useCustomClose = flag;
      useCustomCloseSetByPage = true;
      bridge.useCustomClose(flag);
    },
    supports: function (feature) { return supportFlags[feature]; },
    setExpandProperties: function (properties) {
      if (!validate(properties, expandRules, 'setExpandProperties')) { return; }
      if (has(properties, 'width') || has(properties, 'height')) { expandSizeSetByPage = true; }
      if (has(properties, 'useCustomClose')) { useCustomCloseSetByPage = true; }
      var names = ['width', 'height', 'useCustomClose'];
      for (var i = 0; i < names.length; ++i) {
        if (has(properties, names[i])) { expandProperties[names[i]] = properties[names[i]]; }
      }
    },
    setResizeProperties: function (properties) {
      if (!validate(properties, resizeRules, 'setResizeProperties')) { return; }
      copy(properties, resizeProperties);
      resizePropertiesSet = true;
    },
    setOrientationProperties: function () {
      raise('setOrientationProperties not supported', 'setOrientationProperties');
    },
    createCalendarEvent: function () { raise('createCalendarEvent is not supported', 'createCalendarEvent'); },
    storePicture: function () { raise('storePicture is not supported', 'storePicture'); },
    getVersion: function () { return '2.0'; },
    getPlacementType: function () { return placementType; },
    getState: function () { return state; },
    isViewable: function () { return viewable; },
    getExpandProperties: function () { return expandProperties; },
    getResizeProperties: function () { return resizeProperties; },
    getOrientationProperties: function () { return orientationProperties; },
    getMaxSize: function () { return maxSize; },
    getScreenSize: function () { return screenSize; },
    getCurrentPosition: function () { return currentPosition; },
    getDefaultPosition: function () { return defaultPosition; }
  };
  window.mraidbridge = bridge;
  window.mraid = mraid;
})();
)JS";

} // namespace nbx::ads
