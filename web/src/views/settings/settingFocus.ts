// A field of the settings that another view sent the user to: it takes the focus, and is marked
// for a moment, once the settings show it.
let wanted: string | null = null;

export function focusSettingOnArrival(testId: string): void {
  wanted = testId;
}

/** Focuses the field asked for, if it is this one; called as the field is shown. */
export function takeSettingFocus(testId: string, element: HTMLElement | null): void {
  if (wanted !== testId || !element) return;
  wanted = null;
  element.focus();
  element.scrollIntoView({ block: "center" });
  element.classList.add("setting-flash");
  setTimeout(() => element.classList.remove("setting-flash"), 2000);
}
