// `git merge-file` itself, for tests that hold the page's merge to what git makes of the same
// texts. The page has no Node types: the few calls needed are typed here.
interface NodeCalls {
  spawnSync(cmd: string, args: string[], options: { encoding: "utf8" }): { status: number | null; stderr: string };
  mkdtempSync(prefix: string): string;
  writeFileSync(path: string, text: string): void;
  readFileSync(path: string, encoding: "utf8"): string;
  rmSync(path: string, options: { recursive: true; force: true }): void;
}

const load = (name: string) => import(/* @vite-ignore */ name) as Promise<Partial<NodeCalls>>;
const node = Object.assign({}, ...(await Promise.all(["node:child_process", "node:fs"].map(load)))) as NodeCalls;
const { tmpdir } = (await load("node:os")) as { tmpdir(): string };

/** Merges as `git merge-file` does: the merged text, or null when git finds a conflict. */
export function gitMergeFile(base: string, mine: string, theirs: string): string | null {
  const dir = node.mkdtempSync(`${tmpdir()}/merge-file-`);
  try {
    const [b, m, t] = [`${dir}/base`, `${dir}/mine`, `${dir}/theirs`];
    node.writeFileSync(b, base);
    node.writeFileSync(m, mine);
    node.writeFileSync(t, theirs);
    const run = node.spawnSync("git", ["merge-file", m, b, t], { encoding: "utf8" });
    if (run.status === null || run.status < 0) throw new Error(`git merge-file failed: ${run.stderr}`);
    return run.status === 0 ? node.readFileSync(m, "utf8") : null;
  } finally {
    node.rmSync(dir, { recursive: true, force: true });
  }
}
