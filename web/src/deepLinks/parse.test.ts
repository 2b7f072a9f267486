import { expect, test } from "vitest";
import { parseDeepLink } from "./parse";

const ID = "6f1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f";
const ID2 = "0b9a8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d";
const doc = `quevra://open/document/${ID}`;
// A document link of exactly `length` characters: "あ" is 9 characters encoded, the anchor stays
// well under its 256-character limit once decoded.
function docOfLength(length: number): string {
  const base = `${doc}?anchor=`;
  const rest = length - base.length;
  return base + "%E3%81%82".repeat(Math.floor(rest / 9)) + "a".repeat(rest % 9);
}

// [link, what it is: "kind:target", "auth:flow:code:error", or null for ignored]
const cases: [string, string | null][] = [
  [docOfLength(2048), `document:document/${ID}?anchor=${encodeURIComponent("あ".repeat(220))}a`],
  [docOfLength(2049), null],
  [`quevra://open:8080/document/${ID}`, null],
  [`quevra://open:/document/${ID}`, null],
  [`quevra://user@open/document/${ID}`, null],
  [`quevra://user:secret@open/document/${ID}`, null],
  [`${doc}#top`, null],
  [`${doc}#`, null],
  [`quevra://open/document/${ID}/`, null],
  [`quevra://open/document/not-a-uuid`, null],
  [`quevra://open/folder/${ID}`, null],
  [`https://open/document/${ID}`, null],
  [`quevra:open/document/${ID}`, null],
  [`QUEVRA://OPEN/document/${ID.toUpperCase()}`, `document:document/${ID}`],
  // kinds without a query
  ...(["channel", "view", "sprint", "workspace", "call"] as const).flatMap((k): [string, string | null][] => [
    [`quevra://open/${k}/${ID}`, `${k}:${k}/${ID}`],
    [`quevra://open/${k}/${ID}?x=1`, null],
  ]),
  [`quevra://open/call/${ID}?`, `call:call/${ID}`],
  // each kind's optional value
  [`quevra://open/project/${ID}?board=1`, `project:project/${ID}?board=1`],
  [`quevra://open/project/${ID}?board=0`, null],
  [`quevra://open/project/${ID}?board=1&board=1`, null],
  [`quevra://open/project/${ID}?comment=${ID2}`, null],
  [`quevra://open/issue/${ID}?comment=${ID2}`, `issue:issue/${ID}?comment=${ID2}`],
  [`quevra://open/issue/${ID}?comment=42`, null],
  [`quevra://open/message/${ID}?thread=1`, `message:message/${ID}?thread=1`],
  [`quevra://open/message/${ID}?thread=yes`, null],
  [`quevra://open/document/${ID}?anchor=Plan%20B`, `document:document/${ID}?anchor=Plan+B`],
  [`quevra://open/document/${ID}?anchor=`, null],
  [`quevra://open/document/${ID}?anchor=${"a".repeat(256)}`, `document:document/${ID}?anchor=${"a".repeat(256)}`],
  [`quevra://open/document/${ID}?anchor=${"a".repeat(257)}`, null],
  [`quevra://open/document/${ID}?anchor=a%00b`, null],
  [`quevra://open/document/${ID}?anchor=a&board=1`, null],
  // the message-link form
  ["quevra://messages/general", "message-link:messages/general"],
  ["quevra://messages/C_01-x?m=1712345.678_9", null],
  ["quevra://messages/C_01-x?m=M_42-a", "message-link:messages/C_01-x?m=M_42-a"],
  [`quevra://messages/${"c".repeat(128)}`, `message-link:messages/${"c".repeat(128)}`],
  [`quevra://messages/${"c".repeat(129)}`, null],
  ["quevra://messages/general/more", null],
  ["quevra://messages/", null],
  ["quevra://messages/general?m=1&m=2", null],
  ["quevra://messages/general?m=1&thread=1", null],
  ["quevra://messages/general#m1", null],
  ["quevra://me@messages/general", null],
  ["quevra://messages:1/general", null],
  // sign-in and recovery
  ["quevra://auth/callback?code=abc123", "auth:callback:abc123:"],
  ["quevra://auth/recovery?code=r1", "auth:recovery:r1:"],
  ["quevra://auth/callback?error=access_denied&error_description=The+user+said+no", "auth:callback::The user said no"],
  ["quevra://auth/callback?error=access_denied", "auth:callback::access_denied"],
  ["quevra://auth/other?code=1", null],
];

test.each(cases)("%s", (url, want) => {
  const link = parseDeepLink(url);
  const got =
    link === null
      ? null
      : link.type === "auth"
        ? `auth:${link.flow}:${link.code ?? ""}:${link.error ?? ""}`
        : link.type === "open"
          ? `${link.kind}:${link.target}`
          : `message-link:${link.target}`;
  expect(got).toBe(want);
});

test("the length limit counts the link as given", () => {
  expect(docOfLength(2048)).toHaveLength(2048);
  expect(docOfLength(2049)).toHaveLength(2049);
});

test("the length limit is that of open links: a longer sign-in link is still read", () => {
  const code = "c".repeat(3000);
  expect(parseDeepLink(`quevra://auth/callback?code=${code}`)).toEqual({ type: "auth", flow: "callback", code, error: null });
});
