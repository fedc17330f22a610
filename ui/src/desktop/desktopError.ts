/** The page's form of every rejected command: the core's error record, field for field. */
export class DesktopError extends Error {
  readonly code: string;
  readonly recoverable: boolean;
  // Declared only: an own "context" key must exist only when the record carried one.
  declare readonly context?: Record<string, unknown>;

  constructor(
    code: string,
    message: string,
    recoverable: boolean,
    context?: Record<string, unknown> | null,
  ) {
    super(message);
    this.name = "DesktopError";
    this.code = code;
    this.recoverable = recoverable;
    if (context !== undefined && context !== null)
      (this as { context?: unknown }).context = context;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** Turns whatever a rejected call delivered into a DesktopError. */
export function toDesktopError(value: unknown): DesktopError {
  if (value instanceof DesktopError) return value;
  if (isRecord(value) && "code" in value && "message" in value) {
    const context =
      isRecord(value.context) && Object.keys(value.context).length > 0 ? value.context : undefined;
    // The core always sends a boolean; a record without one is treated like every other code.
    const recoverable = typeof value.recoverable === "boolean" ? value.recoverable : true;
    return new DesktopError(String(value.code), String(value.message), recoverable, context);
  }
  const message = value instanceof Error ? value.message : String(value);
  return new DesktopError("UNKNOWN", message, true);
}
