import { isValidElement } from "react";
import { describe, expect, test, vi } from "vitest";
import { preloadable } from "./preloadable";

const View = ({ name }: { name: string }) => name;

describe("preloadable", () => {
  test("suspends until its code is loaded, then renders it with the props", async () => {
    const load = vi.fn(async () => View);
    const Lazy = preloadable(load);
    let thrown: unknown;
    try {
      Lazy({ name: "a" });
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(Promise);
    await thrown;
    const shown = Lazy({ name: "a" });
    expect(isValidElement(shown) && shown.type === View && shown.props).toEqual({ name: "a" });
    expect(load).toHaveBeenCalledTimes(1);
  });

  test("loaded ahead, it renders at once and loads once", async () => {
    const load = vi.fn(async () => View);
    const Lazy = preloadable(load);
    await Promise.all([Lazy.preload(), Lazy.preload()]);
    expect(isValidElement(Lazy({ name: "b" }))).toBe(true);
    expect(load).toHaveBeenCalledTimes(1);
  });

  test("code that fails to load is thrown as its error", async () => {
    const Lazy = preloadable<{ name: string }>(() => Promise.reject(new Error("chunk gone")));
    await Lazy.preload();
    expect(() => Lazy({ name: "c" })).toThrow("chunk gone");
  });
});
