// The page's own texts in its two languages.
import type { TrayLabels } from "../bridge/types";
import { useSettings, type Language } from "../settings/store";

const en = {
  appName: "Quevra",
  outside: "This page is opened outside the Quevra desktop application, so it cannot reach your vaults.",
  navDocs: "Documents",
  navMeetings: "Meetings",
  navAgents: "Agents",
  navSettings: "Settings",
  vaults: "Vaults",
  noVaults: "No vaults yet.",
  loading: "Loading…",
  notBuilt: "This view is not available yet.",
  meetingsPlaceholder: "Meeting notes come here.",
  agentsPlaceholder: "Agent sessions come here.",
  settingsTitle: "Settings",
  language: "Language",
  callTitle: "Quevra Meeting",
  callNeedsWorkspace: "Calls need the hosted Quevra workspace, which this build does not connect to.",
  callChannel: "Channel",
  callId: "Call",
  meetingQuestion: (app: string) => `Record notes for your ${app} meeting?`,
  dismiss: "Dismiss",
  showMore: (hidden: number) => `Show more (${hidden.toLocaleString("en")} more characters)`,
  trayLabels: { open: "Open Quevra", meetings: "Record meeting notes", quit: "Quit Quevra" } as TrayLabels,
  keepsRunningTitle: "Quevra keeps running",
  keepsRunning:
    "Quevra keeps running to detect meetings, with no icon on this desktop. To show this window again, launch Quevra again or choose it in your applications menu. To quit, choose Quit Quevra in its Window menu (Ctrl+Q).",
  hideWindow: "Hide window",
};

export type Texts = typeof en;

const ja: Texts = {
  appName: "Quevra",
  outside: "このページは Quevra デスクトップアプリの外で開かれているため、ボールトにアクセスできません。",
  navDocs: "ドキュメント",
  navMeetings: "ミーティング",
  navAgents: "エージェント",
  navSettings: "設定",
  vaults: "ボールト",
  noVaults: "ボールトはまだありません。",
  loading: "読み込み中…",
  notBuilt: "この画面はまだ使えません。",
  meetingsPlaceholder: "ミーティングのメモはここに表示されます。",
  agentsPlaceholder: "エージェントのセッションはここに表示されます。",
  settingsTitle: "設定",
  language: "言語",
  callTitle: "Quevra Meeting",
  callNeedsWorkspace: "通話にはホスト型の Quevra ワークスペースが必要ですが、このビルドは接続しません。",
  callChannel: "チャンネル",
  callId: "通話",
  meetingQuestion: (app: string) => `${app} のミーティングのメモを記録しますか？`,
  dismiss: "閉じる",
  showMore: (hidden: number) => `続きを表示（残り ${hidden.toLocaleString("ja")} 文字）`,
  trayLabels: { open: "Quevra を開く", meetings: "ミーティングのメモを記録", quit: "Quevra を終了" },
  keepsRunningTitle: "Quevra は実行を続けます",
  keepsRunning:
    "Quevra はミーティングを検出するため実行を続けます。このデスクトップにはアイコンが表示されません。このウインドウを再び表示するには、Quevra をもう一度起動するか、アプリケーションメニューから選んでください。終了するには、「ウインドウ」メニューの「Quevra を終了」を選ぶか Ctrl+Q を押してください。",
  hideWindow: "ウインドウを隠す",
};

export const TEXTS: Record<Language, Texts> = { en, ja };

export function useTexts(): Texts {
  return TEXTS[useSettings().appearance.language];
}
