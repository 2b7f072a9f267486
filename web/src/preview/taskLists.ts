// GitHub's task lists ("- [ ] …", "- [x] …") as check boxes that show the state and cannot be
// changed: the preview reads a document, it does not edit it.
import type DOMPurifyType from "dompurify";
import type MarkdownIt from "markdown-it";
import taskLists from "markdown-it-task-lists";

export function useTaskLists(markdown: MarkdownIt): void {
  markdown.use(taskLists, { enabled: false });
}

/**
 * The one form field a rendered document may hold: a disabled check box. Any other input, one
 * written as raw HTML in the document included, is removed.
 */
export function keepOnlyTaskCheckboxes(purify: typeof DOMPurifyType): void {
  purify.addHook("afterSanitizeAttributes", (node) => {
    if (!(node instanceof Element) || node.tagName !== "INPUT") return;
    if ((node.getAttribute("type") ?? "").toLowerCase() !== "checkbox") return void node.remove();
    const checked = node.hasAttribute("checked");
    for (const name of node.getAttributeNames()) node.removeAttribute(name);
    node.setAttribute("type", "checkbox");
    node.setAttribute("class", "task-list-item-checkbox");
    node.setAttribute("disabled", "");
    if (checked) node.setAttribute("checked", "");
  });
}
