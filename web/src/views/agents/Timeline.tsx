// A session's timeline: the user's messages, the agent's answers (Markdown through the sanitised
// renderer), its thinking, tool calls with their input as plain text, errors and notes; and the
// pending permission requests with their options as buttons.
import type { MouseEvent } from "react";
import { onMarkdownClick } from "../../preview/links";
import "../../preview/preview.css";
import { renderMarkdown } from "../../preview/render";
import type { PermissionOption, PermissionRequest, TimelineItem } from "./chatState";

// An agent's answer names no document of its own: only its web links are followed.
const followLink = (e: MouseEvent<HTMLElement>) => onMarkdownClick(e, null, () => {});

function Item({ item }: { item: TimelineItem }) {
  switch (item.type) {
    case "user":
      return <div className="msg user" data-role="user">{item.text}</div>;
    case "agent":
      return <div className="msg agent markdown markdown-body" data-role="agent" onClick={followLink} dangerouslySetInnerHTML={{ __html: renderMarkdown(item.text) }} />;
    case "thought":
      return <details className="msg thought" data-role="thought"><summary>…</summary>{item.text}</details>;
    case "tool":
      return (
        <div className="msg tool" data-role="tool" data-tool-call-id={item.call.toolCallId} data-status={item.call.status}>
          <div className="tool-head"><span>{item.call.title}</span> <span className="muted">{item.call.status}</span></div>
          {item.call.input && <pre className="tool-input">{item.call.input}</pre>}
        </div>
      );
    case "error":
      return <div className="msg error" data-role="error" role="alert">{item.text}</div>;
    case "note":
      return <div className="msg note warn" data-role="note">{item.text}</div>;
  }
}

export function Timeline({ items }: { items: TimelineItem[] }) {
  return (
    <div className="timeline" data-testid="timeline">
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
