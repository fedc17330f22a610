import { act } from "react";

/**
 * Sets a form field's value the way typing does, so that React hears it: through the element's
 * own value setter, then the event React listens to for that kind of field.
 */
export async function typeInto(field: Element | null, value: string): Promise<void> {
  if (field === null) throw new Error("No field to type into");
  await act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")?.set?.call(field, value);
    const event = field instanceof HTMLSelectElement ? "change" : "input";
    field.dispatchEvent(new Event(event, { bubbles: true }));
  });
}
