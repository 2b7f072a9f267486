// Markdown to HTML for the preview. Documents come from git remotes: the HTML is sanitised so
// that nothing in a document runs script, loads a frame or an object, or reaches the bridge.
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";
import { keepOnlyTaskCheckboxes, useTaskLists } from "./taskLists";

const markdown = new MarkdownIt({ html: true, linkify: true, typographer: false });
useTaskLists(markdown);

const SAFE_URL = /^(?:https?:|mailto:|#|\.{0,2}\/|[^:/?#]+(?:[/?#]|$))/i;
const SAFE_IMAGE = /^(?:data:image\/(?:png|jpe?g|gif|webp|bmp|avif);|https?:|\.{0,2}\/|[^:/?#]+(?:[/?#]|$))/i;

let hooked = false;
function installHooks(): void {
  if (hooked) return;
  hooked = true;
  keepOnlyTaskCheckboxes(DOMPurify);
  DOMPurify.addHook("afterSanitizeAttributes", (node) => {
    if (!(node instanceof Element)) return;
    for (const name of ["href", "xlink:href", "action", "formaction"]) {
      const value = node.getAttribute(name);
      if (value !== null && !SAFE_URL.test(value.trim())) node.removeAttribute(name);
    }
    const src = node.getAttribute("src");
    if (src !== null && !SAFE_IMAGE.test(src.trim())) node.removeAttribute("src");
  });
}

export function renderMarkdown(source: string): string {
  installHooks();
  return DOMPurify.sanitize(markdown.render(source), {
    FORBID_TAGS: ["style", "script", "iframe", "object", "embed", "form", "button", "textarea", "select", "link", "meta", "base", "svg", "math"],
    FORBID_ATTR: ["style", "srcset", "ping", "formaction"],
    ALLOW_DATA_ATTR: false,
  });
}
