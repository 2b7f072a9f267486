// The meetings view: its recorder and notes are built in their own module.
import { useTexts } from "../../i18n/texts";

export function MeetingsView() {
  const texts = useTexts();
  return (
    <section className="placeholder" data-view="meetings">
      <h1>{texts.navMeetings}</h1>
      <p>{texts.meetingsPlaceholder}</p>
    </section>
  );
}
