// The rendered document. Relative images are read from the vault; a relative link to another
// document opens it here, any other link goes through the app's opener.
import { useEffect, useMemo, useRef } from "react";
import { readDocAttachment } from "../bridge";
import { dataUrl, isImage } from "../vault/files";
import { parentOf } from "../vault/docTree";
import "./preview.css";
import { renderMarkdown } from "./render";

function resolve(from: string, relative: string): string | null {
  const parts = parentOf(from).split("/");
  for (const seg of decodeURIComponent(relative.split(/[?#]/)[0] ?? "").split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") parts.pop();
    else parts.push(seg);
  }
  const path = parts.join("/");
  return path.startsWith("docs/") ? path : null;
}

const isRelative = (url: string) => !/^[a-z][a-z0-9+.-]*:/i.test(url) && !url.startsWith("#") && !url.startsWith("/");

export function Preview({ vault, path, text, onOpen }: { vault: string; path: string; text: string; onOpen(path: string): void }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const root = host.current;
    if (!root) return;
    for (const img of root.querySelectorAll("img")) {
      const src = img.getAttribute("src") ?? "";
      const target = isRelative(src) ? resolve(path, src) : null;
      if (!target || !isImage(target)) continue;
      readDocAttachment(vault, target).then(
        (b64) => b64 !== null && img.setAttribute("src", dataUrl(target, b64)),
        () => {},
      );
    }
  }, [html, vault, path]);
  const onClick = (e: React.MouseEvent) => {
    const a = (e.target as Element).closest("a");
    const href = a?.getAttribute("href");
    if (!a || !href || !isRelative(href)) return;
    e.preventDefault();
    const target = resolve(path, href);
    if (target) onOpen(target);
  };
  return <div ref={host} className="preview markdown-body" data-testid="preview" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
}
