// Reading what git said when a vault could not sync, so that the page can tell the user in a
// sentence: the documents a conflict is in, and whether git could not sign in to the remote.

// A path git left unmerged, as its status gives it: "UU docs/a.md", or "both modified:   docs/a.md".
const UNMERGED = [
  /^(?:DD|AU|UD|UA|DU|AA|UU) (.+)$/,
  /^\s*(?:both modified|both added|both deleted|added by us|added by them|deleted by us|deleted by them):\s+(.+)$/,
];

/**
 * The paths git names in its "CONFLICT (…): …" lines and in the status of unmerged paths, each
 * once, in the order given.
 */
export function conflictPaths(message: string | null): string[] {
  if (!message) return [];
  const paths: string[] = [];
  const add = (p: string | undefined) => {
    const path = p?.trim();
    if (path && !paths.includes(path)) paths.push(path);
  };
  for (const line of message.split("\n")) {
    const unmerged = UNMERGED.map((re) => re.exec(line)).find(Boolean);
    if (unmerged) add(unmerged[1]);
    const conflict = /CONFLICT \([^)]*\): (.*)$/.exec(line);
    if (!conflict) continue;
    const text = conflict[1] ?? "";
    const merge = /^Merge conflict in (.+)$/.exec(text);
    if (merge) add(merge[1]);
    // "docs/a.md deleted in … and modified in …", "… added in both", "rename …": the first path.
    else add(/^(\S+)/.exec(text.replace(/^(?:file location|rename \S+ ->|\S+ renamed to)\s*/, ""))?.[1]);
  }
  return paths;
}

// What git says when the edits it set aside for a pull clash with the pulled ones, and what the
// native side says of documents left holding git's markers.
const BOTH_VERSIONS = [/Applying autostash resulted in conflicts/i, /remove the conflict markers/i];

/**
 * True when the documents named hold both versions between conflict markers in the vault's
 * folder (the pull itself went through), rather than in a rebase that was given up.
 */
export const holdsBothVersions = (message: string | null): boolean =>
  message !== null && BOTH_VERSIONS.some((re) => re.test(message));

// The three lines git writes around the two versions of a conflict, each at a line's start.
const MARKERS = /^<{7}(?:[ \t].*)?$[^]*?^={7}\r?$[^]*?^>{7}(?:[ \t]|\r?$)/m;

/** True when `text` holds a conflict as git marks one. */
export const hasConflictMarkers = (text: string): boolean => text.includes("<<<<<<<") && MARKERS.test(text);

// What git and its transports say when the remote refused, or could not ask for, credentials.
const AUTH_FAILURE = [
  /Authentication failed/i,
  /could not read (?:Username|Password)/i,
  /terminal prompts disabled/i,
  /Permission denied \(publickey/i,
  /Invalid username or password/i,
  /The requested URL returned error: 40[13]/i,
];

export const isAuthFailure = (text: string | null): boolean => text !== null && AUTH_FAILURE.some((re) => re.test(text));

// What git and its transports say when the remote's host cannot be found or nothing answers on
// its port.
const UNREACHABLE = [
  /Could not resolve host/i,
  /Could not resolve hostname/i,
  /Failed to connect to/i,
  /Couldn't connect to server/i,
  /Connection refused/i,
  /Network is unreachable/i,
  /No route to host/i,
  /Connection timed out/i,
];

// The time-out git's runs are given, as the native side reports it: "`git pull …` timed out after 120s".
const TIMED_OUT = /`git [^`]*` timed out after \d+s/;

/** What kept a sync from reaching the remote, when git's text says so. */
export type RemoteTrouble = "unreachable" | "timedOut";

export function remoteTrouble(text: string | null): RemoteTrouble | null {
  if (text === null) return null;
  if (TIMED_OUT.test(text)) return "timedOut";
  return UNREACHABLE.some((re) => re.test(text)) ? "unreachable" : null;
}
