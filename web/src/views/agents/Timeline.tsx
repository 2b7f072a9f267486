// A session's timeline: the user's messages, the agent's answers (Markdown through the sanitised
// renderer), its thinking, tool calls with their input and result as plain text, errors and
// notes; and the pending permission requests with their options as buttons.
//
// Answers stream in as many small chunks: each item renders again only when it changed, an
// answer only in its last (growing) block, and one item shows a bounded amount of text. The
// timeline follows new output while the user is at its bottom, and stays put when they scrolled up.
import { memo, useLayoutEffect, useMemo, useRef, type MouseEvent } from "react";
import { useBoundedText } from "../../preview/Bounded";
import { breakablePieces } from "../../preview/longText";
import { onMarkdownClick } from "../../preview/links";
import "../../preview/preview.css";
import { renderMarkdown } from "../../preview/render";
import { useSessionTexts } from "../../i18n/sessionTexts";
import { answerBlocks } from "./answerBlocks";
import type { PermissionOption, PermissionRequest, TimelineItem } from "./chatState";

// An agent's answer names no document of its own: only its web links are followed.
const followLink = (e: MouseEvent<HTMLElement>) => onMarkdownClick(e, null, () => {});

// Plain text with a break opportunity in every long run, so that one long word cannot hold the
// engine's line breaking.
function PlainText({ text }: { text: string }) {
  const pieces = breakablePieces(text);
  if (pieces.length === 1) return <>{text}</>;
  return <>{pieces.map((piece, i) => <span key={i}>{piece}<wbr /></span>)}</>;
}

function BoundedPlain({ text }: { text: string }) {
  const { shown, more } = useBoundedText(text, null);
  return <><PlainText text={shown} />{more}</>;
}

const MarkdownBlock = memo(function MarkdownBlock({ source }: { source: string }) {
  const html = useMemo(() => renderMarkdown(source), [source]);
  return <div className="md-block" dangerouslySetInnerHTML={{ __html: html }} />;
});

/** Markdown rendered block by block: a growing text renders again only in its last block. */
export function MarkdownByBlocks({ text, role, testId }: { text: string; role?: string; testId?: string }) {
  const { shown, more } = useBoundedText(text, null);
  return (
    <div className="msg agent markdown markdown-body" data-role={role} data-testid={testId} onClick={followLink}>
      {answerBlocks(shown).map((block, i) => <MarkdownBlock key={i} source={block} />)}
      {more}
    </div>
  );
}

function ToolResult({ output }: { output: string }) {
  const texts = useSessionTexts();
  return (
    <details className="tool-output" data-role="tool-output">
      <summary>{texts.toolResult}</summary>
      <pre><BoundedPlain text={output} /></pre>
    </details>
  );
}

const Item = memo(function Item({ item }: { item: TimelineItem }) {
  switch (item.type) {
    case "user":
      return <div className="msg user" data-role="user"><BoundedPlain text={item.text} /></div>;
    case "agent":
      return <MarkdownByBlocks text={item.text} role="agent" />;
    case "thought":
      return <details className="msg thought" data-role="thought"><summary>…</summary><BoundedPlain text={item.text} /></details>;
    case "tool":
      return (
        <div className="msg tool" data-role="tool" data-tool-call-id={item.call.toolCallId} data-status={item.call.status}>
          <div className="tool-head"><span>{item.call.title}</span> <span className="muted">{item.call.status}</span></div>
          {item.call.input && <pre className="tool-input"><BoundedPlain text={item.call.input} /></pre>}
          {item.call.output && <ToolResult output={item.call.output} />}
        </div>
      );
    case "error":
      return <div className="msg error" data-role="error" role="alert"><BoundedPlain text={item.text} /></div>;
    case "note":
      return <div className="msg note warn" data-role="note"><BoundedPlain text={item.text} /></div>;
  }
});

// How close to the bottom counts as being there (a rounding of the engine's scroll position).
const AT_BOTTOM_PX = 8;

export function Timeline({ items }: { items: TimelineItem[] }) {
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  useLayoutEffect(() => {
    const el = box.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  });
  const onScroll = () => {
    const el = box.current;
    if (el) following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= AT_BOTTOM_PX;
  };
  return (
    <div className="timeline" data-testid="timeline" ref={box} onScroll={onScroll}>
      {items.map((item, i) => <Item key={i} item={item} />)}
    </div>
  );
}

const optionClass = (o: PermissionOption) =>
  o.kind.startsWith("reject") ? "secondary" : o.kind === "allow_always" ? "outlined" : "primary";

export function PermissionRequests({ pending, heading, onAnswer }: {
  pending: PermissionRequest[];
  heading: string;
  onAnswer: (requestId: string, optionId: string) => void;
}) {
  return (
    <>
      {pending.map((p) => (
        <div key={p.id} className="permission" data-request-id={p.id} data-tool-call-id={p.toolCallId ?? ""}>
          <div><strong>{heading}</strong>: {p.title}</div>
          <div className="row">
            {p.options.map((o) => (
              <button key={o.optionId} type="button" className={optionClass(o)} data-option-id={o.optionId} data-kind={o.kind}
                disabled={p.answering} onClick={() => onAnswer(p.id, o.optionId)}>
                {o.name}
              </button>
            ))}
          </div>
        </div>
      ))}
    </>
  );
}
