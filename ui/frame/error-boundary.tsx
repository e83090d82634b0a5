import { Component, type ComponentChildren } from 'preact';
import { CircleAlert } from 'lucide-preact';
import { errorMessage } from '../client/api-client';

interface Props {
  children: ComponentChildren;
}

interface State {
  error: unknown;
}

function messageOf(error: unknown): string {
  return errorMessage(error) || 'Unknown error';
}

/**
 * Keeps a failing view inside the content area: the sidebar and the health watch go on working,
 * and navigating elsewhere (the parent keys this by location) gives the next view a fresh start.
 */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: undefined };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('Unknown error') };
  }

  componentDidCatch(error: unknown): void {
    console.error('View failed:', error);
  }

  render() {
    if (this.state.error === undefined) return this.props.children;
    return (
      <div class="mx-auto max-w-4xl p-8">
        <div role="alert" class="flex items-start gap-3 rounded-lg border border-red-500/20 bg-red-500/10 p-4 text-sm text-red-400">
          <CircleAlert size={18} class="mt-0.5 shrink-0" />
          <div class="min-w-0">
            <p class="font-medium">This view failed to display.</p>
            <p class="mt-1 break-words text-red-300">{messageOf(this.state.error)}</p>
          </div>
        </div>
        <button
          type="button"
          class="mt-4 rounded-lg bg-surface-800 px-4 py-2 text-sm text-surface-200 hover:bg-surface-700"
          onClick={() => this.setState({ error: undefined })}
        >
          Try again
        </button>
      </div>
    );
  }
}
