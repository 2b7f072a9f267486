import { expect, test } from "vitest";
import { idle, inOrder } from "./docQueue";

// A step that records its start and end and finishes when the test lets it.
function gated(log: string[], name: string) {
  let open: () => void = () => {};
  const gate = new Promise<void>((resolve) => (open = resolve));
  const step = async () => {
    log.push(`${name}+`);
    await gate;
    log.push(`${name}-`);
    return name;
  };
  return { step, open };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

test("steps on one path run one after the other; another path goes on beside them", async () => {
  const log: string[] = [];
  const save = gated(log, "save");
  const del = gated(log, "delete");
  const other = gated(log, "other");
  const saved = inOrder("v", ["docs/a.md"], save.step);
  const deleted = inOrder("v", ["docs/a.md"], del.step);
  void inOrder("v", ["docs/b.md"], other.step);
  await turn();
  expect(log).toEqual(["save+", "other+"]);
  del.open();
  save.open();
  await expect(saved).resolves.toBe("save");
  await expect(deleted).resolves.toBe("delete");
  expect(log.slice(0, 4)).toEqual(["save+", "other+", "save-", "delete+"]);
});

test("a move waits for both of its paths and holds both; a failed step does not stop the next", async () => {
  const log: string[] = [];
  const atNew = gated(log, "new");
  const move = gated(log, "move");
  void inOrder("v", ["docs/new.md"], atNew.step);
  const failing = inOrder("v", ["docs/old.md"], async () => {
    log.push("fail");
    throw new Error("refused");
  });
  const moved = inOrder("v", ["docs/old.md", "docs/new.md"], move.step);
  const afterOld = inOrder("v", ["docs/old.md"], async () => void log.push("after-old"));
  await expect(failing).rejects.toThrow("refused");
  await turn();
  expect(log).toEqual(["new+", "fail"]);
  atNew.open();
  await turn();
  expect(log).toEqual(["new+", "fail", "new-", "move+"]);
  move.open();
  await moved;
  await afterOld;
  await idle("v", "docs/new.md");
  expect(log.slice(-2)).toEqual(["move-", "after-old"]);
});
