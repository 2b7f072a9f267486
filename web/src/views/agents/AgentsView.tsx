// The agents view: chats and runs are built in their own module.
import { useTexts } from "../../i18n/texts";

export function AgentsView() {
  const texts = useTexts();
  return (
    <section className="placeholder" data-view="agents">
      <h1>{texts.navAgents}</h1>
      <p>{texts.agentsPlaceholder}</p>
    </section>
  );
}
