/** A block's class, followed by its modifier class when `on`: "drop-empty drop-empty--compact". */
export function modifiedClass(block: string, modifier: string, on: boolean): string {
  return on ? `${block} ${block}--${modifier}` : block;
}
