import type { ReactNode } from "react";

interface PageHeaderProps {
  /** The small label above the title. */
  eyebrow: string;
  title: string;
  help: string;
  /** Shown beside the heading, such as a search field. */
  children?: ReactNode;
}

/** The heading of a main-window screen. */
export function PageHeader({ eyebrow, title, help, children }: PageHeaderProps) {
  return (
    <header className="page-header">
      <div>
        <p className="eyebrow">{eyebrow}</p>
        <h1>{title}</h1>
        <p>{help}</p>
      </div>
      {children}
    </header>
  );
}
