#pragma once

#include <string_view>

namespace shell::gtk {

// The page script that keeps some link clicks from the view: a left click without Super or Alt on
// a link (the nearest link element around the click) whose target is "_blank", or made with
// Control or Shift held, and whose scheme is http, https, mailto or tel, is not followed; the URL
// goes to `plugin:opener|open_url` instead, which opens it with the default application when its
// scope allows it. Injected after the bridge script, whose `invoke` it uses.
std::string_view opener_script();

}  // namespace shell::gtk
