// The documents view before there is any vault: what a vault is, in a sentence, and the two ways
// to add one side by side.
import { useNoticeTexts } from "../../i18n/noticeTexts";
import { GithubClone, UrlClone } from "./CloneForms";

export function FirstStart() {
  const t = useNoticeTexts();
  return (
    <section className="first-start" data-testid="first-start">
      <h1>{t.firstTitle}</h1>
      <p className="first-intro">{t.firstIntro}</p>
      <div className="first-ways">
        <div className="card">
          <p>{t.firstGithub}</p>
          <GithubClone autoFocus={false} />
        </div>
        <div className="card">
          <p>{t.firstUrl}</p>
          <UrlClone autoFocus={false} />
        </div>
      </div>
    </section>
  );
}
