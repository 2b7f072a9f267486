#include "shell/gtk/opener_script.hpp"

namespace shell::gtk {

namespace {

// Listening on the window in the bubbling phase lets the page's own handlers decide first: a
// click one of them prevented is left alone. Super is what the page sees as the meta key.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const bridge = window.__QUEVRA__;
  if (!bridge) return;
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);

  function nearestLink(event) {
    for (const node of event.composedPath()) {
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.href) {
        return node;
      }
    }
    return null;
  }

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (!link) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    if (link.target.toLowerCase() !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    bridge.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

}  // namespace

std::string_view opener_script() {
  return kScript;
}

}  // namespace shell::gtk
