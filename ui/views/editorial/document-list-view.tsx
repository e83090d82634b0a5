// The entry to the editorial workflow: the editor name, then the documents in progress and completed.
import { ClipboardList, User } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { EmptyState } from '../../components/empty-state';
import { appStore, useAppStore } from '../../store/app-store';
import { CompletedCard, InProgressCard } from './document-card';
import type { EditorialDocument } from './types';

export const DOCUMENT_REFRESH_MS = 10_000;

function Section({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="mt-8">
      <h2 class="mb-3 text-sm font-semibold text-surface-300">{title}</h2>
      <div class="flex flex-col gap-2">{children}</div>
    </section>
  );
}

export function EditorialView() {
  const documents = useAppStore((s) => s.documents);
  const editorName = useAppStore((s) => s.editorName);
  const [, navigate] = useLocation();

  useEffect(() => {
    const refresh = () => void appStore.getState().refreshDocuments();
    refresh();
    const timer = setInterval(refresh, DOCUMENT_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const inProgress = documents.filter((doc) => doc.status !== 'complete');
  const completed = documents.filter((doc) => doc.status === 'complete');
  const open = (doc: EditorialDocument) => navigate(`/editorial/${doc.id}`);

  return (
    <div class="mx-auto w-full max-w-4xl p-6">
      <h1 class="flex items-center gap-2 text-xl font-semibold text-surface-100">
        <ClipboardList size={22} class="text-primary-400" />
        Editorial Review
      </h1>

      <label class="mt-6 flex items-center gap-3 rounded-xl border border-surface-700 bg-surface-900 px-4 py-3">
        <User size={18} class="shrink-0 text-surface-400" />
        <span class="shrink-0 text-sm text-surface-300">Your Name</span>
        <input
          type="text"
          class="min-w-0 flex-1 rounded-lg border border-surface-700 bg-surface-950 px-3 py-1.5 text-sm text-surface-100 placeholder:text-surface-500 focus:border-primary-500 focus:outline-none"
          placeholder="Enter your name to claim segments..."
          value={editorName}
          onInput={(event) => appStore.getState().setEditorName(event.currentTarget.value)}
        />
      </label>

      {inProgress.length > 0 && (
        <Section title="In Progress">
          {inProgress.map((doc) => (
            <InProgressCard key={doc.id} doc={doc} onOpen={open} />
          ))}
        </Section>
      )}
      {completed.length > 0 && (
        <Section title="Completed">
          {completed.map((doc) => (
            <CompletedCard key={doc.id} doc={doc} onOpen={open} />
          ))}
        </Section>
      )}
      {documents.length === 0 && (
        <EmptyState icon={ClipboardList}>
          <div>
            <p>No documents yet</p>
            <p class="mt-1 text-xs text-surface-500">
              Enable editorial mode in watch folder settings, then drop video segments into subfolders.
            </p>
          </div>
        </EmptyState>
      )}
    </div>
  );
}
