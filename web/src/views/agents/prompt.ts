// The first instruction of a session, wrapped with where the user is: the vault and folder, the
// page's language and what the page shows.
import type { Language } from "../../settings/store";

const LANGUAGE_NAMES: Record<Language, string> = { en: "English", ja: "Japanese" };

export interface PromptContext {
  vault: string;
  folder: string;
  extraVaults: string[];
  language: Language;
  page: string;
}

export function wrapPrompt(text: string, c: PromptContext): string {
  const lines = [
    `Project: the Quevra vault "${c.vault}", folder "${c.folder}".`,
    ...(c.extraVaults.length > 0 ? [`Other vaults you may use: ${c.extraVaults.map((v) => `"${v}"`).join(", ")}.`] : []),
    `Language: answer in ${LANGUAGE_NAMES[c.language]} (${c.language}).`,
    `Page context: ${c.page}`,
    "",
    text,
  ];
  return lines.join("\n");
}
