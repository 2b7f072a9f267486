// Markdown to HTML for the preview and the agents' timeline. Documents come from git remotes: the
// HTML is sanitised so that nothing in a document runs script, loads a frame or an object,
// reaches the bridge, or makes the page fetch from another server (a remote image, sound or
// video would tell that server who opened the document, and when).
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";
import { breakLongRunsInHtml } from "./longText";
import { keepOnlyTaskCheckboxes, useTaskLists } from "./taskLists";

const markdown = new MarkdownIt({ html: true, linkify: true, typographer: false });
useTaskLists(markdown);

// A path inside the vault (read by the preview from the vault itself).
const RELATIVE = String.raw`\.{0,2}\/(?!\/)|[^:/?#]+(?:[/?#]|$)`;
const SAFE_URL = /^(?:https?:|mailto:|#|\.{0,2}\/|[^:/?#]+(?:[/?#]|$))/i;
const SAFE_IMAGE = new RegExp(String.raw`^(?:data:image\/(?:png|jpe?g|gif|webp|bmp|avif);|${RELATIVE})`, "i");
const SAFE_MEDIA = new RegExp(String.raw`^(?:data:(?:audio|video)\/[a-z0-9.+-]+[;,]|${RELATIVE})`, "i");

const MEDIA = new Set(["AUDIO", "VIDEO", "SOURCE", "TRACK"]);

function keepIf(node: Element, name: string, safe: RegExp): void {
  const value = node.getAttribute(name);
  if (value !== null && !safe.test(value.trim())) node.removeAttribute(name);
}

let hooked = false;
function installHooks(): void {
  if (hooked) return;
  hooked = true;
  keepOnlyTaskCheckboxes(DOMPurify);
  DOMPurify.addHook("afterSanitizeAttributes", (node) => {
    if (!(node instanceof Element)) return;
    for (const name of ["href", "xlink:href", "action", "formaction"]) keepIf(node, name, SAFE_URL);
    keepIf(node, "src", MEDIA.has(node.nodeName) ? SAFE_MEDIA : SAFE_IMAGE);
    keepIf(node, "poster", SAFE_IMAGE);
    keepIf(node, "background", SAFE_IMAGE);
  });
}

export function renderMarkdown(source: string): string {
  installHooks();
  return DOMPurify.sanitize(breakLongRunsInHtml(markdown.render(source)), {
    FORBID_TAGS: ["style", "script", "iframe", "object", "embed", "form", "button", "textarea", "select", "link", "meta", "base", "svg", "math"],
    FORBID_ATTR: ["style", "srcset", "ping", "formaction"],
    ALLOW_DATA_ATTR: false,
  });
}
