// Texts of the page's notices: a vault that cannot sync, a first start without vaults, a clone
// that is working or failed, what the agents still need, and the window's keys.
import { useSettings } from "../settings/store";
import RESOLVE_COMMANDS from "./resolveCommands.json";

const list = (items: string[], and: string) =>
  items.length <= 1 ? (items[0] ?? "") : `${items.slice(0, -1).join(", ")} ${and} ${items[items.length - 1]}`;

// The git commands that resolve a stopped sync from the state the app leaves: the edits saved
// since sync stopped are not committed yet, and a pull with rebase refuses to start over them.
// A test types them as written against a vault in that state.
const c = RESOLVE_COMMANDS;

const en = {
  conflict: (vault: string, docs: string[]) =>
    (docs.length > 0
      ? `Sync of ${vault} stopped: ${list(docs, "and")} changed both here and on the remote.`
      : `Sync of ${vault} stopped: a change here conflicts with a change on the remote.`) +
    " Nothing was lost: your edits are committed in the vault's folder.",
  conflictHow:
    `Resolve it there with git: first commit the edits saved since sync stopped (${c.stage}, then ${c.commit}; ` +
    `git says so when there is nothing to commit), then ${c.pull}, fix the files it names, ${c.stageFixed} and ${c.go}. ` +
    "Then reload to sync again.",
  bothVersions: (vault: string, docs: string[]) =>
    (docs.length > 0
      ? `Sync of ${vault} stopped: ${list(docs, "and")} now ${docs.length === 1 ? "holds" : "hold"} both versions, yours and the remote's, between conflict markers.`
      : `Sync of ${vault} stopped: documents in it now hold both versions, yours and the remote's, between conflict markers.`) +
    " Nothing was lost, and nothing is committed while the markers are there.",
  bothVersionsHow: "Open each one, keep what should stay and delete the lines <<<<<<<, ======= and >>>>>>>, then reload to sync again.",
  syncStopped: "Sync stopped",
  authFailed: (vault: string) =>
    `${vault} cannot sync: git could not sign in to its remote. Sync uses your own git credentials, not the repository token.`,
  authHow: "Give the vault an SSH remote (git@host:owner/repo.git) or set up a git credential helper, then reload.",
  folder: "Folder",
  openFolder: "Open folder",
  reload: "Reload",
  details: "Details",
  dismiss: "Dismiss",
  reloadFailed: (error: string) => `Not reloaded: ${error}`,
  firstTitle: "Your documents live in vaults",
  firstIntro:
    "A vault is a git repository of Markdown documents, kept on this computer. Quevra saves your edits into it and syncs it with its remote.",
  firstGithub: "Clone one of your GitHub repositories by owner/name.",
  firstUrl: "Or clone any repository by its URL.",
  urlForms: "Accepted: https://host/path, ssh://user@host/path or user@host:path.",
  refusedUrl: (url: string) => `Quevra cannot clone "${url}". Give its https://…, ssh://… or user@host:path address.`,
  cloneFailed: (what: string) => `The clone of ${what} failed. Check the address and your access to it.`,
  cloneWorking: (seconds: number) => `Cloning… ${seconds} s`,
  cloneGoesOn: "A clone cannot be stopped once it has started: it goes on, and the vault appears when it is done.",
  cloned: (vault: string) => `${vault} is cloned.`,
  showVault: "Show it",
  agentsNeedEndpoint: "Agents need the hosted MCP endpoint: set it in Settings.",
  agentsNeedToken: "Agents need a personal access token: set it in Settings.",
  goToSetting: "Go to the setting",
  claudeInstall: "Not found. Install it with npm install -g @anthropic-ai/claude-code, then reopen Settings.",
  schedulesOff: "Schedules come from the hosted workspace, which this build does not connect to: these switches have no effect here.",
  treeLabel: "Documents",
};

export type NoticeTexts = typeof en;

const ja: NoticeTexts = {
  conflict: (vault, docs) =>
    (docs.length > 0
      ? `${vault} の同期を停止しました: ${list(docs, "と")} がこちらとリモートの両方で変更されています。`
      : `${vault} の同期を停止しました: こちらの変更がリモートの変更と衝突しています。`) +
    "失われたものはありません。あなたの編集はボールトのフォルダにコミットされています。",
  conflictHow:
    `そこで git を使って解決してください。まず同期の停止後に保存された編集をコミットし（${c.stage}、続けて ${c.commit}。` +
    `コミットするものがなければ git がそう伝えます）、次に ${c.pull} を実行し、示されたファイルを修正して ${c.stageFixed} と ${c.go} を実行します。` +
    "そのあと再読み込みすると同期を再開します。",
  bothVersions: (vault, docs) =>
    (docs.length > 0
      ? `${vault} の同期を停止しました: ${list(docs, "と")} に、あなたの版とリモートの版の両方が衝突マーカーで挟まれて入っています。`
      : `${vault} の同期を停止しました: ボールト内の文書に、あなたの版とリモートの版の両方が衝突マーカーで挟まれて入っています。`) +
    "失われたものはありません。マーカーが残っている間は何もコミットされません。",
  bothVersionsHow: "それぞれを開き、残す内容を選んで <<<<<<<、=======、>>>>>>> の行を削除してから、再読み込みすると同期を再開します。",
  syncStopped: "同期を停止しました",
  authFailed: (vault) =>
    `${vault} を同期できません: git がリモートにサインインできませんでした。同期にはリポジトリのトークンではなく、あなた自身の git の認証情報が使われます。`,
  authHow: "ボールトのリモートを SSH（git@host:owner/repo.git）にするか、git の認証ヘルパーを設定してから再読み込みしてください。",
  folder: "フォルダ",
  openFolder: "フォルダを開く",
  reload: "再読み込み",
  details: "詳細",
  dismiss: "閉じる",
  reloadFailed: (error) => `再読み込みしませんでした: ${error}`,
  firstTitle: "ドキュメントはボールトに保存されます",
  firstIntro:
    "ボールトは、このコンピューターに置かれた Markdown ドキュメントの git リポジトリです。Quevra は編集をそこに保存し、リモートと同期します。",
  firstGithub: "GitHub のリポジトリを owner/name でクローンします。",
  firstUrl: "または、任意のリポジトリを URL でクローンします。",
  urlForms: "使える形式: https://host/path、ssh://user@host/path、user@host:path。",
  refusedUrl: (url) => `"${url}" はクローンできません。https://…、ssh://…、user@host:path の形式で入力してください。`,
  cloneFailed: (what) => `${what} のクローンに失敗しました。アドレスとアクセス権を確認してください。`,
  cloneWorking: (seconds) => `クローン中… ${seconds} 秒`,
  cloneGoesOn: "クローンは始まると止められません。続けて実行され、終わるとボールトが表示されます。",
  cloned: (vault) => `${vault} をクローンしました。`,
  showVault: "表示する",
  agentsNeedEndpoint: "エージェントにはホスト型の MCP エンドポイントが必要です。設定で入力してください。",
  agentsNeedToken: "エージェントには個人アクセストークンが必要です。設定で入力してください。",
  goToSetting: "設定へ移動",
  claudeInstall: "見つかりません。npm install -g @anthropic-ai/claude-code でインストールしてから、設定を開き直してください。",
  schedulesOff: "スケジュールはホスト型ワークスペースから届きますが、このビルドは接続しないため、これらのスイッチはここでは効果がありません。",
  treeLabel: "ドキュメント",
};

export const NOTICE_TEXTS = { en, ja };

export function useNoticeTexts(): NoticeTexts {
  return NOTICE_TEXTS[useSettings().appearance.language];
}
