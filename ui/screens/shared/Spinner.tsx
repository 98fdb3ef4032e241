export function Spinner({ class: className }: { class?: string }) {
  return <span class={className ? `spinner ${className}` : "spinner"} aria-hidden="true" />;
}
