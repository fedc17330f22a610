import { LoaderCircle } from "../icons";

export function BootScreen() {
  return (
    <div className="boot-screen">
      <LoaderCircle size={22} className="spin" />
      <span>Parvela</span>
    </div>
  );
}
