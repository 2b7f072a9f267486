export function Spinner({ label, small }: { label: string; small?: boolean }) {
  return (
    <span className={small ? "spinner-wrap small" : "spinner-wrap"} role="status">
      <span className="spinner" aria-hidden="true" />
      {!small && <span>{label}</span>}
      {small && <span className="sr-only">{label}</span>}
    </span>
  );
}
