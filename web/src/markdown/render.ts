// Markdown to HTML that is safe to put into the page: raw HTML in the source is not passed
// through, and DOMPurify cleans every output (scripts, handlers and `javascript:` links go).
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";

const md = new MarkdownIt({ html: false, linkify: true, breaks: false });

export function renderMarkdown(source: string): string {
  return DOMPurify.sanitize(md.render(source), { USE_PROFILES: { html: true } });
}
