// Stands in for the web app: the main page shows the local vaults that the native side lists;
// the page of the meeting prompt window offers the detected meeting and asks to be shown.
const bridge = window.__QUEVRA__;

function showVaults(vaults) {
  const list = document.getElementById("vaults");
  list.replaceChildren(
    ...vaults.map((vault) => {
      const item = document.createElement("li");
      item.textContent = `${vault.name} (${vault.branch})`;
      return item;
    }),
  );
  document.getElementById("vaults-status").textContent =
    vaults.length === 0 ? "No vaults yet." : `${vaults.length} vault(s)`;
}

async function loadVaults() {
  const status = document.getElementById("vaults-status");
  if (!bridge) {
    status.textContent = "Not running inside Quevra desktop.";
    return;
  }
  try {
    showVaults(await bridge.invoke("list_vaults", {}));
  } catch (error) {
    status.textContent = `Could not list the vaults: ${error}`;
  }
}

// Failures of the prompt's calls are only logged.
async function call(cmd, args = {}) {
  try {
    return await bridge.invoke(cmd, args);
  } catch (error) {
    console.error(`${cmd} failed: ${error}`);
    return null;
  }
}

async function showMeetingPrompt() {
  const question = document.createElement("p");
  question.id = "meeting-question";
  const dismiss = document.createElement("button");
  dismiss.id = "meeting-dismiss";
  dismiss.textContent = "Dismiss";
  dismiss.addEventListener("click", () => call("meeting_prompt_dismiss"));
  document.getElementById("root").replaceChildren(question, dismiss);

  const offer = async (meeting) => {
    question.textContent = meeting ? `Record notes for your ${meeting.appName} meeting?` : "";
    if (meeting) await call("meeting_prompt_ready");
  };
  await bridge.listen("meeting-prompt:changed", (event) => offer(event.payload));
  await offer(await call("meeting_prompt_state"));
}

if (bridge && location.hash === "#/meeting-prompt") {
  showMeetingPrompt();
} else {
  loadVaults();
}
