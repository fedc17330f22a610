/** A coloured dot and a text; the stylesheet colours the dot by `data-status`. */
export function StatusBadge({ status, text }: { status: string; text: string }) {
  return (
    <span className="status-badge" data-status={status}>
      <span />
      {text}
    </span>
  );
}
