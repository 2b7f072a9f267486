// The page's mode and, in the full application, its view, read from the URL's hash.

export type AppRoute =
  | { view: "docs"; path: string | null }
  | { view: "meetings" }
  | { view: "agents" }
  | { view: "settings" };

export type PageMode =
  | { mode: "call"; channelId: string; callId: string | null }
  | { mode: "meeting-prompt" }
  | { mode: "app"; route: AppRoute };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const isUuid = (text: string): boolean => UUID.test(text);

/** "#/call/<channel>[?call=<call>]", both UUIDs, nothing else; null for any other form. */
export function parseCallHash(hash: string): { channelId: string; callId: string | null } | null {
  const prefix = "#/call/";
  if (!hash.startsWith(prefix)) return null;
  const rest = hash.slice(prefix.length);
  if (rest.includes("#")) return null;
  const [channelId = "", query, ...more] = rest.split("?");
  if (more.length > 0 || !isUuid(channelId)) return null;
  if (query === undefined) return { channelId, callId: null };
  const match = /^call=([^&=]*)$/.exec(query);
  if (!match || !isUuid(match[1] ?? "")) return null;
  return { channelId, callId: match[1] ?? null };
}

function decodePath(encoded: string): string | null {
  try {
    return encoded
      .split("/")
      .map((segment) => decodeURIComponent(segment))
      .join("/");
  } catch {
    return null;
  }
}

/** The view of the full application; anything unknown shows the documents. */
export function parseAppRoute(hash: string): AppRoute {
  const route = hash.startsWith("#") ? hash.slice(1) : hash;
  if (route === "/meetings") return { view: "meetings" };
  if (route === "/agents") return { view: "agents" };
  if (route === "/settings") return { view: "settings" };
  if (route.startsWith("/docs/") && route.length > "/docs/".length) {
    return { view: "docs", path: decodePath(route.slice("/docs/".length)) };
  }
  return { view: "docs", path: null };
}

export function parsePageMode(hash: string): PageMode {
  if (hash.startsWith("#/call/")) {
    const call = parseCallHash(hash);
    if (call) return { mode: "call", ...call };
  }
  if (hash === "#/meeting-prompt") return { mode: "meeting-prompt" };
  return { mode: "app", route: parseAppRoute(hash) };
}

/** The hash of a route, path segments encoded one by one so that "/" stays a separator. */
export function routeHash(route: AppRoute): string {
  switch (route.view) {
    case "docs":
      return route.path ? `#/docs/${route.path.split("/").map(encodeURIComponent).join("/")}` : "#/docs";
    case "meetings":
      return "#/meetings";
    case "agents":
      return "#/agents";
    case "settings":
      return "#/settings";
  }
}

export function navigate(route: AppRoute): void {
  const hash = routeHash(route);
  if (window.location.hash !== hash) window.location.hash = hash;
}
