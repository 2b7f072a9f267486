// Texts of the settings screen and of the main page's services, in the page's two languages.
import { useSettings, type Language } from "../../settings/store";

const en = {
  launchTitle: "This device",
  launchAtLogin: "Open Quevra when you log in",
  launchFailed: (text: string) => `Launch at login could not be changed: ${text}`,
  promptOnDetect: "Offer to record notes when a meeting starts",
  autoRun: "Run scheduled agent runs on this device",
  catchUp: "Catch up a run missed in the last 24 hours",
  schedulesHint: "Schedules and meeting targets come from the hosted workspace, which this build does not connect to.",
  updateTitle: "Updates",
  currentVersion: (v: string) => `Quevra ${v}`,
  checking: "Checking for updates…",
  upToDate: "No update is offered.",
  checkNow: "Check now",
  checkFailed: (text: string) => `The update check failed: ${text}`,
  offered: (v: string) => `Quevra ${v} is available.`,
  install: "Install and restart",
  later: "Dismiss",
  saving: "Saving open documents…",
  downloading: "Downloading the update…",
  restarting: "Restarting…",
  installFailed: (text: string) => `The update could not be installed: ${text}`,
  linksTitle: "Links",
  noLinks: "No link is waiting.",
  linksHint: "Links to Quevra items open in the hosted workspace, which this build does not connect to: each link is kept here for a day.",
  pendingLink: "Waiting for the hosted workspace",
  remove: "Remove",
  channelId: "Channel id",
  openCall: "Open call window",
  kinds: {
    channel: "Channel", view: "View", sprint: "Sprint", workspace: "Workspace", call: "Call", project: "Project",
    issue: "Issue", message: "Message", document: "Document", messages: "Message",
  } as Record<string, string>,
  linkReceived: (what: string) => `Link received: ${what}. It is kept pending in Settings.`,
  signInLink: "A sign-in link arrived. Signing in needs the hosted Quevra workspace, so it was not used.",
  linkNotUnderstood: (link: string) => `A link was not understood, so nothing was opened: ${link}`,
  signInError: (text: string) => `A sign-in link reported an error: ${text}`,
  show: "Show",
  close: "Close",
  windowMenu: "Window",
  closeWindow: "Close window",
};

export type SettingsTexts = typeof en;

const ja: SettingsTexts = {
  launchTitle: "このデバイス",
  launchAtLogin: "ログイン時に Quevra を開く",
  launchFailed: (text) => `ログイン時の起動を変更できませんでした: ${text}`,
  promptOnDetect: "ミーティングが始まったらメモの記録を提案する",
  autoRun: "このデバイスでスケジュールされたエージェントを実行する",
  catchUp: "過去 24 時間に実行されなかった分を実行する",
  schedulesHint: "スケジュールとミーティングの記録先はホスト型ワークスペースから届きますが、このビルドは接続しません。",
  updateTitle: "アップデート",
  currentVersion: (v) => `Quevra ${v}`,
  checking: "アップデートを確認しています…",
  upToDate: "提供されているアップデートはありません。",
  checkNow: "今すぐ確認",
  checkFailed: (text) => `アップデートの確認に失敗しました: ${text}`,
  offered: (v) => `Quevra ${v} を利用できます。`,
  install: "インストールして再起動",
  later: "閉じる",
  saving: "開いているドキュメントを保存しています…",
  downloading: "アップデートをダウンロードしています…",
  restarting: "再起動しています…",
  installFailed: (text) => `アップデートをインストールできませんでした: ${text}`,
  linksTitle: "リンク",
  noLinks: "待機中のリンクはありません。",
  linksHint: "Quevra の項目へのリンクはホスト型ワークスペースで開きますが、このビルドは接続しません。各リンクはここに 1 日保持されます。",
  pendingLink: "ホスト型ワークスペース待ち",
  remove: "削除",
  channelId: "チャンネル ID",
  openCall: "通話ウインドウを開く",
  kinds: {
    channel: "チャンネル", view: "ビュー", sprint: "スプリント", workspace: "ワークスペース", call: "通話", project: "プロジェクト",
    issue: "課題", message: "メッセージ", document: "ドキュメント", messages: "メッセージ",
  },
  linkReceived: (what) => `リンクを受け取りました: ${what}。設定で待機中として保持しています。`,
  signInLink: "サインインのリンクが届きました。サインインにはホスト型の Quevra ワークスペースが必要なため、使用しませんでした。",
  linkNotUnderstood: (link: string) => `リンクを解釈できなかったため、何も開きませんでした: ${link}`,
  signInError: (text) => `サインインのリンクがエラーを報告しました: ${text}`,
  show: "表示",
  close: "閉じる",
  windowMenu: "ウインドウ",
  closeWindow: "ウインドウを閉じる",
};

export const SETTINGS_TEXTS: Record<Language, SettingsTexts> = { en, ja };

export function useSettingsTexts(): SettingsTexts {
  return SETTINGS_TEXTS[useSettings().appearance.language];
}
