// The page's call windows, made through the window shell.
import { createWebviewWindow, getAllWindows, setWindowFocus } from "../bridge";
import { CallWindows } from "./callWindows";

export const callWindows = new CallWindows({
  labels: () => getAllWindows(),
  focus: (label) => setWindowFocus(label),
  create: (spec) => createWebviewWindow({ ...spec, focus: true }),
});
