// CodeMirror writes its styles into <style> elements of the document's head, which the page's
// content policy (styles from our origin only) keeps from applying. Their text is ours, so it is
// copied into a constructed style sheet, which the policy does not govern, and kept in step.
let adopted = false;

export function adoptEditorStyles(): void {
  if (adopted || typeof CSSStyleSheet === "undefined" || !("adoptedStyleSheets" in document)) return;
  adopted = true;
  const sheet = new CSSStyleSheet();
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  const copy = () => {
    const text = [...document.head.querySelectorAll("style")].map((s) => s.textContent ?? "").join("\n");
    sheet.replaceSync(text);
  };
  new MutationObserver(copy).observe(document.head, { childList: true, subtree: true, characterData: true });
  copy();
}
